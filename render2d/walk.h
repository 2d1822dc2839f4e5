// The pixel walks of the sprite drawers, written once and run with a pixel
// operation: the drawers write with it, the collision tests compare with it.
// Because both come from the same walk, a test visits exactly the pixels its
// drawing twin would write, in the same order.
//
// An operation provides three row kernels; each returns true to stop the walk:
//   row(d, s, n, mirrored)       d[i] with s[i] (or s[-i] when mirrored)
//   cols(d, srow, idx, n)        d[i] with srow[idx[i]]
//   span(d, pix, w, u, v, du, dv, n)  d[i] with pix[(v >> 16) * w + (u >> 16)], u += du, v += dv
//
// Positions are 64-bit so that placements far off the buffer cannot overflow;
// within the range a 32-bit player could address they give the same numbers.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kemdx::render2d::walk {

using i64 = std::int64_t;

struct Target {
    std::uint8_t* buf = nullptr;
    i64 pitch = 0;
    i64 cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;  // clip, x1 and y1 exclusive
};

struct Box {
    i64 x0 = 0, y0 = 0, x1 = -1, y1 = 0;  // inclusive
};

inline i64 wadd(i64 a, i64 b) { return static_cast<i64>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b)); }
inline i64 wsub(i64 a, i64 b) { return static_cast<i64>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)); }
inline i64 wmul(i64 a, i64 b) { return static_cast<i64>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b)); }

// Unscaled: top-left pixel at (x, y), cut to the clip. The mirror is taken over
// the whole graphic, not over the part that shows.
template <class Op>
bool normal(Op& op, const Target& t, const std::uint8_t* pix, i64 x, i64 y, i64 w, i64 h, int flags) {
    i64 left = std::max<i64>(0, t.cx0 - x), right = std::max<i64>(0, x + w - t.cx1);
    i64 top = std::max<i64>(0, t.cy0 - y), bottom = std::max<i64>(0, y + h - t.cy1);
    i64 cols = w - left - right, rows = h - top - bottom;
    if (cols <= 0 || rows <= 0) return false;
    const bool mx = flags & 1, my = flags & 2;
    for (i64 j = top; j < top + rows; j++) {
        i64 sj = my ? h - 1 - j : j;
        std::uint8_t* d = t.buf + (y + j) * t.pitch + x + left;
        const std::uint8_t* s = pix + sj * w + (mx ? w - 1 - left : left);
        if (op.row(d, s, static_cast<int>(cols), mx)) return true;
    }
    return false;
}

// Column offsets of one scaled row, reused between calls (single-threaded).
inline std::vector<std::int32_t>& column_table() {
    static std::vector<std::int32_t> t;
    return t;
}

// The footprint of a scaled graphic: centre (cx, cy) lands on (x, y).
inline Box scaled_box(i64 x, i64 y, i64 w, i64 h, i64 cx, i64 cy, i64 size, int flags) {
    if (flags & 1) cx = w - 1 - cx;
    if (flags & 2) cy = h - 1 - cy;
    Box b;
    b.x0 = x - cx * size / 100;
    b.y0 = y - cy * size / 100;
    b.x1 = b.x0 + size * w / 100 - 1;
    b.y1 = b.y0 + size * h / 100 - 1;
    return b;
}

// Scaled by size per cent with 8.8 steps; writes the footprint into *box.
template <class Op>
bool scaled(Op& op, const Target& t, const std::uint8_t* pix, i64 x, i64 y, i64 w, i64 h, i64 cx, i64 cy,
            i64 size, int flags, Box* box) {
    Box b = scaled_box(x, y, w, h, cx, cy, size, flags);
    *box = b;
    if (b.x0 > b.x1 || b.y0 > b.y1 || t.cx0 > b.x1 || t.cy0 > b.y1 || b.x0 >= t.cx1 || b.y0 >= t.cy1)
        return false;
    i64 sw = b.x1 - b.x0 + 1, sh = b.y1 - b.y0 + 1;
    i64 left = std::max<i64>(0, t.cx0 - b.x0), right = b.x1 >= t.cx1 ? b.x1 - t.cx1 + 1 : 0;
    i64 top = std::max<i64>(0, t.cy0 - b.y0), bottom = b.y1 >= t.cy1 ? b.y1 - t.cy1 + 1 : 0;
    i64 cols = sw - left - right, rows = sh - top - bottom;
    if (cols <= 0 || rows <= 0) return false;
    i64 stepx = w * 256 / sw, stepy = h * 256 / sh;
    i64 u = left * stepx, v = top * stepy;
    if (flags & 1) {
        u = w * 256 - left * stepx - 1;
        stepx = -stepx;
    }
    if (flags & 2) {
        v = h * 256 - top * stepy - 1;
        stepy = -stepy;
    }
    std::vector<std::int32_t>& idx = column_table();
    if (idx.size() < static_cast<std::size_t>(cols)) idx.resize(static_cast<std::size_t>(cols));
    for (i64 i = 0; i < cols; i++, u += stepx) idx[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(u >> 8);
    std::uint8_t* d = t.buf + (b.y0 + top) * t.pitch + b.x0 + left;
    for (i64 j = 0; j < rows; j++, v += stepy, d += t.pitch)
        if (op.cols(d, pix + (v >> 8) * w, idx.data(), static_cast<int>(cols))) return true;
    return false;
}

// The four corners of a rotated graphic on screen, in the order top-left,
// top-right, bottom-right, bottom-left of the graphic.
struct Quad {
    i64 X[4], Y[4];
};

// Truncation toward zero, kept inside a range no placement can need.
inline i64 to_int(float v) {
    if (!(v == v)) return 0;
    return static_cast<i64>(std::clamp(std::trunc(static_cast<double>(v)), -1e15, 1e15));
}

inline Quad rotated_corners(i64 x, i64 y, i64 w, i64 h, i64 cx, i64 cy, std::int32_t angle, std::int32_t size,
                            int flags) {
    const float a = static_cast<float>(angle / 57295.77951);
    const float k = static_cast<float>(size / 100.0);
    const i64 dx[4] = {-cx, w - cx - 1, w - cx - 1, -cx};
    const i64 dy[4] = {cy, cy, -(h - cy - 1), -(h - cy - 1)};
    Quad q;
    for (int i = 0; i < 4; i++) {
        double n = static_cast<double>(dx[i]) * static_cast<double>(dx[i]) +
                   static_cast<double>(dy[i]) * static_cast<double>(dy[i]);
        float dist = static_cast<float>(std::sqrt(n)) * k;
        float dir = (dx[i] == 0 && dy[i] == 0)
                        ? a
                        : static_cast<float>(std::atan2(static_cast<double>(dy[i]), static_cast<double>(dx[i]))) + a;
        // Single precision throughout, products included: a quarter turn then
        // lands its corners on whole pixels instead of one short of them.
        const float c = static_cast<float>(std::cos(static_cast<double>(dir)));
        const float s = static_cast<float>(std::sin(static_cast<double>(dir)));
        i64 ox = to_int(c * dist);
        i64 oy = to_int(-s * dist);
        q.X[i] = (flags & 1) ? x - ox : x + ox;
        q.Y[i] = (flags & 2) ? y - oy : y + oy;
    }
    return q;
}

inline Box quad_box(const Quad& q) {
    Box b{q.X[0], q.Y[0], q.X[0], q.Y[0]};
    for (int i = 1; i < 4; i++) {
        b.x0 = std::min(b.x0, q.X[i]);
        b.x1 = std::max(b.x1, q.X[i]);
        b.y0 = std::min(b.y0, q.Y[i]);
        b.y1 = std::max(b.y1, q.Y[i]);
    }
    return b;
}

// One edge walker: screen x (16.16) and texture (u, v) (16.16) with their steps.
struct Walker {
    int corner = 0;     // corner at the end of the current edge
    i64 end_row = 0;
    i64 x = 0, dx = 0, u = 0, v = 0, du = 0, dv = 0;
};

// The texture point of each corner and the clamp range of a span's samples.
struct Texture {
    const std::uint8_t* pix;
    i64 w, h, W, H;
    i64 U(int c) const { return (c == 1 || c == 2) ? W - 1 : 0; }
    i64 V(int c) const { return (c == 2 || c == 3) ? H - 1 : 0; }
};

// Moves a walker onto its next edge at row y: dir -1 for the left walker
// (corners backwards), +1 for the right one. Edges that end on row y are skipped.
inline void next_edge(Walker& wk, int dir, i64 y, const Quad& q, const Texture& tx) {
    int a = wk.corner, b = (a + dir) & 3;
    for (int guard = 0; q.Y[b] == y && guard < 4; guard++) {
        a = b;
        b = (b + dir) & 3;
    }
    i64 dy = q.Y[b] - y;
    if (dy == 0) dy = 1;  // every corner on this row: only the last row can be drawn
    wk.corner = b;
    wk.end_row = q.Y[b];
    wk.dx = wsub(q.X[b] * 65536, q.X[a] * 65536) / dy;
    wk.x = q.X[a] * 65536 + (wk.dx < 0 ? 65535 : 0);
    wk.u = tx.U(a);
    wk.v = tx.V(a);
    wk.du = wk.dv = 0;
    const i64 sw = tx.W / dy, sh = tx.H / dy;
    if (dir < 0) {
        switch (a) {
        case 0: wk.dv = sh; break;
        case 1: wk.du = -sw; break;
        case 2: wk.dv = -sh; break;
        default: wk.du = sw; break;
        }
    } else {
        switch (a) {
        case 0: wk.du = sw; break;
        case 1: wk.dv = sh; break;
        case 2: wk.du = -sw; break;
        default: wk.dv = -sh; break;
        }
    }
}

inline void snap(Walker& wk, const Quad& q, const Texture& tx) {
    wk.x = q.X[wk.corner] * 65536;
    wk.u = tx.U(wk.corner);
    wk.v = tx.V(wk.corner);
    wk.dx = wk.du = wk.dv = 0;
}

inline void advance_rows(Walker& wk, i64 k) {
    wk.x = wadd(wk.x, wmul(wk.dx, k));
    wk.u = wadd(wk.u, wmul(wk.du, k));
    wk.v = wadd(wk.v, wmul(wk.dv, k));
}

// One span from (ua, va) to (ub, vb) over len steps, starting skip steps in
// and covering count + 1 pixels. Samples outside the graphic (only a broken
// quadrilateral makes them) are left out one by one.
template <class Op>
bool span(Op& op, std::uint8_t* d, i64 len, i64 count, i64 skip, const Texture& tx, i64 ua, i64 va, i64 ub,
          i64 vb) {
    if (len <= 0 || count < 0) return false;
    i64 du = wsub(ub, ua) / len, dv = wsub(vb, va) / len;
    ua = wadd(ua, wmul(skip, du));
    va = wadd(va, wmul(skip, dv));
    i64 ue, ve;
    bool wrapped = __builtin_mul_overflow(count, du, &ue) || __builtin_add_overflow(ue, ua, &ue) ||
                   __builtin_mul_overflow(count, dv, &ve) || __builtin_add_overflow(ve, va, &ve);
    auto inside = [&](i64 u, i64 v) { return u >= 0 && u < tx.W && v >= 0 && v < tx.H; };
    if (!wrapped && inside(ua, va) && inside(ue, ve))
        return op.span(d, tx.pix, tx.w, ua, va, du, dv, static_cast<int>(count + 1));
    for (i64 i = 0; i <= count; i++, ua = wadd(ua, du), va = wadd(va, dv))
        if (inside(ua, va) && op.span(d + i, tx.pix, tx.w, ua, va, 0, 0, 1)) return true;
    return false;
}

// Scan-converts the quadrilateral q row by row from its top corner with two
// edge walkers, texture coordinates carried along the edges.
template <class Op>
bool quad(Op& op, const Target& t, const Quad& q, const std::uint8_t* pix, i64 w, i64 h, int flags) {
    const Box b = quad_box(q);
    const Texture tx{pix, w, h, w * 65536, h * 65536};
    int top = 0;
    while (q.Y[top] != b.y0) top++;
    Walker lw, rw;
    lw.corner = rw.corner = top;
    lw.end_row = rw.end_row = b.y0;
    // A single mirror reverses the corners' winding: the walkers trade sides.
    const bool swap = ((flags & 1) != 0) != ((flags & 2) != 0);
    for (i64 y = b.y0;;) {
        if (y < b.y1) {
            if (y == lw.end_row) next_edge(lw, -1, y, q, tx);
            if (y == rw.end_row) next_edge(rw, +1, y, q, tx);
        } else {
            if (lw.end_row == y) snap(lw, q, tx);
            if (rw.end_row == y) snap(rw, q, tx);
        }
        if (y >= t.cy1) break;
        if (y >= t.cy0) {
            const Walker& L = swap ? rw : lw;
            const Walker& R = swap ? lw : rw;
            i64 xl = L.x >> 16, xr = R.x >> 16;
            if (xl < t.cx1 && xr >= t.cx0 && xl < xr) {
                i64 len = xr - xl, skip = 0, count, at = xl;
                if (xl >= t.cx0) {
                    count = xr < t.cx1 ? len : t.cx1 - 1 - xl;
                } else {
                    at = t.cx0;
                    skip = t.cx0 - xl;
                    count = xr < t.cx1 ? xr - t.cx0 : t.cx1 - 1 - t.cx0;
                }
                if (span(op, t.buf + y * t.pitch + at, len, count, skip, tx, L.u, L.v, R.u, R.v)) return true;
            }
        }
        if (y >= b.y1) break;
        advance_rows(lw, 1);
        advance_rows(rw, 1);
        y++;
        if (y < t.cy0) {
            // Rows above the clip only move the walkers: jump to the next row
            // that changes an edge or shows.
            i64 to = std::min(t.cy0, b.y1);
            if (lw.end_row >= y) to = std::min(to, lw.end_row);
            if (rw.end_row >= y) to = std::min(to, rw.end_row);
            if (to > y) {
                advance_rows(lw, to - y);
                advance_rows(rw, to - y);
                y = to;
            }
        }
    }
    return false;
}

}  // namespace kemdx::render2d::walk

namespace kemdx::render2d::walk {

// Writes the graphic: opaque (colour 0 left out) or through the transparency
// table. The loops have no branch per pixel so the compiler can vectorise them.
// Sixteen pixels at a time where the compiler offers vector types.
using v16 = std::uint8_t __attribute__((vector_size(16)));
inline v16 load16(const std::uint8_t* p) {
    v16 v;
    std::memcpy(&v, p, 16);
    return v;
}
inline void store16(std::uint8_t* p, v16 v) { std::memcpy(p, &v, 16); }
inline v16 reverse16(v16 v) {
#if defined(__clang__)
    return __builtin_shufflevector(v, v, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
#else
    return __builtin_shuffle(v, v16{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
#endif
}
// Source bytes where they are not 0, destination bytes where they are.
inline v16 over(v16 s, v16 d) {
    const v16 hole = reinterpret_cast<v16>(s == 0);
    return (s & ~hole) | (d & hole);
}

// Eight translucent pixels: two 8-byte reads, eight table reads, one write.
inline void ghost8(std::uint8_t* d, std::uint64_t sv, const std::uint8_t* ghost) {
    std::uint64_t dv, out = 0;
    std::memcpy(&dv, d, 8);
    for (int k = 0; k < 64; k += 8)
        out |= static_cast<std::uint64_t>(ghost[((sv >> k) & 255) * 256 + ((dv >> k) & 255)]) << k;
    std::memcpy(d, &out, 8);
}
inline std::uint64_t reverse8(std::uint64_t v) { return __builtin_bswap64(v); }

template <bool Ghost>
struct Draw {
    const std::uint8_t* ghost = nullptr;

    static inline std::uint8_t put(std::uint8_t s, std::uint8_t d) { return s ? s : d; }

    bool row(std::uint8_t* __restrict d, const std::uint8_t* __restrict s, int n, bool mirrored) const {
        int i = 0;
        if (mirrored) {
            const std::uint8_t* r = s - (n - 1);  // the same bytes, read from their left end
            if constexpr (Ghost) {
                for (; i + 8 <= n; i += 8) {
                    std::uint64_t sv;
                    std::memcpy(&sv, r + n - 8 - i, 8);
                    ghost8(d + i, reverse8(sv), ghost);
                }
                for (; i < n; i++) d[i] = ghost[r[n - 1 - i] * 256 + d[i]];
            } else {
                for (; i + 16 <= n; i += 16) store16(d + i, over(reverse16(load16(r + n - 16 - i)), load16(d + i)));
                for (; i < n; i++) d[i] = put(r[n - 1 - i], d[i]);
            }
        } else {
            if constexpr (Ghost) {
                for (; i + 8 <= n; i += 8) {
                    std::uint64_t sv;
                    std::memcpy(&sv, s + i, 8);
                    ghost8(d + i, sv, ghost);
                }
                for (; i < n; i++) d[i] = ghost[s[i] * 256 + d[i]];
            } else {
                for (; i + 16 <= n; i += 16) store16(d + i, over(load16(s + i), load16(d + i)));
                for (; i < n; i++) d[i] = put(s[i], d[i]);
            }
        }
        return false;
    }
    bool cols(std::uint8_t* __restrict d, const std::uint8_t* __restrict srow, const std::int32_t* __restrict idx,
              int n) const {
        if constexpr (Ghost) {
            for (int i = 0; i < n; i++) d[i] = ghost[srow[idx[i]] * 256 + d[i]];
        } else {
            for (int i = 0; i < n; i++) d[i] = put(srow[idx[i]], d[i]);
        }
        return false;
    }
    bool span(std::uint8_t* __restrict d, const std::uint8_t* __restrict pix, i64 w, i64 u, i64 v, i64 du, i64 dv,
              int n) const {
        for (int i = 0; i < n; i++, u += du, v += dv) {
            std::uint8_t s = pix[(v >> 16) * w + (u >> 16)];
            if constexpr (Ghost)
                d[i] = ghost[s * 256 + d[i]];
            else
                d[i] = put(s, d[i]);
        }
        return false;
    }
};

// Reports the first pixel where the graphic and the destination (a mask) are
// both opaque; writes nothing.
struct Test {
    bool row(const std::uint8_t* d, const std::uint8_t* s, int n, bool mirrored) const {
        const int step = mirrored ? -1 : 1;
        for (int i = 0; i < n; i++)
            if (s[i * step] && d[i]) return true;
        return false;
    }
    bool cols(const std::uint8_t* d, const std::uint8_t* srow, const std::int32_t* idx, int n) const {
        for (int i = 0; i < n; i++)
            if (srow[idx[i]] && d[i]) return true;
        return false;
    }
    bool span(const std::uint8_t* d, const std::uint8_t* pix, i64 w, i64 u, i64 v, i64 du, i64 dv, int n) const {
        for (int i = 0; i < n; i++, u += du, v += dv)
            if (pix[(v >> 16) * w + (u >> 16)] && d[i]) return true;
        return false;
    }
};

}  // namespace kemdx::render2d::walk
