// The pixel walks of the sprite drawers, written once and run with a pixel
// operation: the drawers write with it, the collision tests compare with it.
// Because both come from the same walk, a test visits exactly the pixels its
// drawing twin would write, in the same order.
//
// Every walk ends in rows of source bytes laid over destination bytes, so an
// operation provides one row kernel, which returns true to stop the walk:
//   row(d, s, n, mirrored)   d[i] with s[i] (or s[-i] when mirrored)
// Unscaled rows come straight from the graphic; a scaled row or a rotated span
// is first sampled into a row of its own (a scaled row once per source row,
// however many screen rows repeat it) and then handed to the same kernel.
//
// Positions are 64-bit so that placements far off the buffer cannot overflow;
// within the range a 32-bit player could address they give the same numbers.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KEMDX_WALK_AVX2 1
#endif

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

// Sixteen pixels at a time where the compiler offers vector types.
using v16 = std::uint8_t __attribute__((vector_size(16)));
inline v16 load16(const std::uint8_t* p) {
    v16 v;
    std::memcpy(&v, p, 16);
    return v;
}
inline void store16(std::uint8_t* p, v16 v) { std::memcpy(p, &v, 16); }

// pix[off[0]] .. pix[off[15]], put together in registers.
template <class Off>
inline v16 gather16(const std::uint8_t* __restrict pix, const Off* __restrict off) {
    using u64x2 = std::uint64_t __attribute__((vector_size(16)));
    std::uint64_t lo = 0, hi = 0;
    for (int k = 0; k < 8; k++) lo |= static_cast<std::uint64_t>(pix[off[k]]) << (8 * k);
    for (int k = 0; k < 8; k++) hi |= static_cast<std::uint64_t>(pix[off[8 + k]]) << (8 * k);
    return reinterpret_cast<v16>(u64x2{lo, hi});
}

// out[i] = pix[off[i]] for i below n. Written in the sixteen-byte blocks the
// row kernels read back (the last one overlapping when n is not a multiple of
// sixteen), so that every read finds one whole earlier write to take its bytes
// from instead of waiting for several small ones to reach the cache.
template <class Off>
inline void sample(std::uint8_t* __restrict out, const std::uint8_t* __restrict pix, const Off* __restrict off,
                   i64 n) {
    if (n < 16) {
        for (i64 i = 0; i < n; i++) out[i] = pix[off[i]];
        return;
    }
    i64 i = 0;
    for (; i + 16 <= n; i += 16) store16(out + i, gather16(pix, off + i));
    if (i < n) store16(out + n - 16, gather16(pix, off + n - 16));
}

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

// Column offsets of one scaled row and the row sampled through them, reused
// between calls (single-threaded).
inline std::vector<std::int32_t>& column_table() {
    static std::vector<std::int32_t> t;
    return t;
}
inline std::vector<std::uint8_t>& row_buffer() {
    static std::vector<std::uint8_t> r;
    return r;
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
    std::vector<std::uint8_t>& line = row_buffer();
    if (idx.size() < static_cast<std::size_t>(cols)) idx.resize(static_cast<std::size_t>(cols));
    if (line.size() < static_cast<std::size_t>(cols)) line.resize(static_cast<std::size_t>(cols));
    for (i64 i = 0; i < cols; i++, u += stepx) idx[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(u >> 8);
    std::uint8_t* d = t.buf + (b.y0 + top) * t.pitch + b.x0 + left;
    i64 sampled = -1;  // source row now in line
    for (i64 j = 0; j < rows; j++, v += stepy, d += t.pitch) {
        if ((v >> 8) != sampled) {
            sampled = v >> 8;
            sample(line.data(), pix + sampled * w, idx.data(), cols);
        }
        if (op.row(d, line.data(), static_cast<int>(cols), false)) return true;
    }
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

// The angle-independent half of a rotation: each corner's distance from the
// centre and its direction at angle 0 (a corner on the centre gets direction 0,
// so that only the angle turns it). A graphic is drawn at many angles, so the
// last few sizes and centres keep theirs (single-threaded).
struct CornerPolar {
    bool set = false;
    i64 w = 0, h = 0, cx = 0, cy = 0;
    float dist[4] = {}, dir[4] = {};
};
inline const CornerPolar& corner_polar(i64 w, i64 h, i64 cx, i64 cy) {
    static CornerPolar cache[16];
    const std::uint64_t key = static_cast<std::uint64_t>(w * 31 + h) * 0x9E3779B97F4A7C15ull ^
                              static_cast<std::uint64_t>(cx * 131 + cy) * 0xC2B2AE3D27D4EB4Full;
    CornerPolar& e = cache[(key >> 40) & 15];
    if (e.set && e.w == w && e.h == h && e.cx == cx && e.cy == cy) return e;
    const i64 dx[4] = {-cx, w - cx - 1, w - cx - 1, -cx};
    const i64 dy[4] = {cy, cy, -(h - cy - 1), -(h - cy - 1)};
    for (int i = 0; i < 4; i++) {
        double n = static_cast<double>(dx[i]) * static_cast<double>(dx[i]) +
                   static_cast<double>(dy[i]) * static_cast<double>(dy[i]);
        e.dist[i] = static_cast<float>(std::sqrt(n));
        e.dir[i] = (dx[i] == 0 && dy[i] == 0)
                       ? 0.0f
                       : static_cast<float>(std::atan2(static_cast<double>(dy[i]), static_cast<double>(dx[i])));
    }
    e.set = true;
    e.w = w;
    e.h = h;
    e.cx = cx;
    e.cy = cy;
    return e;
}

inline Quad rotated_corners(i64 x, i64 y, i64 w, i64 h, i64 cx, i64 cy, std::int32_t angle, std::int32_t size,
                            int flags) {
    const float a = static_cast<float>(angle / 57295.77951);
    const float k = static_cast<float>(size / 100.0);
    const CornerPolar& p = corner_polar(w, h, cx, cy);
    Quad q;
    for (int i = 0; i < 4; i++) {
        float dist = p.dist[i] * k;
        // 0 + a is a exactly (a is never -0), so the corner on the centre needs no
        // case of its own.
        float dir = p.dir[i] + a;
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

// The samples of one span whose every point lies inside the graphic:
// out[k] = pixel (u + k du, v + k dv) for k below n (at most span_chunk).
constexpr i64 span_chunk = 256;
#if defined(__SSE2__)
// a, a + d, a + 2d, a + 3d in 32-bit lanes (modulo 2^32).
inline __m128i lanes(i64 a, i64 d) {
    const __m128i k = _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(d)));
    const __m128i steps =
        _mm_add_epi32(_mm_add_epi32(_mm_slli_si128(k, 4), _mm_slli_si128(k, 8)), _mm_slli_si128(k, 12));
    return _mm_add_epi32(_mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(a))), steps);
}
#endif
#if defined(KEMDX_WALK_AVX2)
// The widest gather the processor running us has (asked once): 0 none,
// 1 AVX2 (eight lanes), 2 AVX-512 (sixteen).
inline int gather_level() {
    static const int level = __builtin_cpu_supports("avx512f") ? 2 : __builtin_cpu_supports("avx2") ? 1 : 0;
    return level;
}

// Sixteen samples at a time with two 8-lane gathers, the offsets made in the
// same registers as in the SSE2 path below (column + row * w from the 16-bit
// halves, positions stepped in 32-bit lanes), so the same pixels come out.
// Each lane reads four bytes: those from its pixel on in the first row of the
// graphic, those ending at its pixel in the others (their offsets are at least
// w), so that no read leaves a graphic of at least 3 x 2 pixels.
// Lanes past n read nothing; out must have room for n rounded up to 16.
__attribute__((target("avx2"))) inline void gather_span_avx2(std::uint8_t* __restrict out, const std::uint8_t* pix,
                                                              i64 w, i64 u, i64 v, i64 du, i64 dv, i64 n) {
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i du1 = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(du)));
    const __m256i dv1 = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(dv)));
    __m256i u0 = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(u))),
                                  _mm256_mullo_epi32(du1, iota));
    __m256i v0 = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(v))),
                                  _mm256_mullo_epi32(dv1, iota));
    const __m256i su8 = _mm256_slli_epi32(du1, 3), sv8 = _mm256_slli_epi32(dv1, 3);
    __m256i u1 = _mm256_add_epi32(u0, su8), v1 = _mm256_add_epi32(v0, sv8);
    const __m256i su16 = _mm256_slli_epi32(du1, 4), sv16 = _mm256_slli_epi32(dv1, 4);
    const __m256i rows = _mm256_set1_epi32(static_cast<int>(0xffff0000u));
    const __m256i mul = _mm256_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(w) << 16) | 1u));
    const __m256i back = _mm256_set1_epi32(-3), top = _mm256_set1_epi32(24), zero = _mm256_setzero_si256();
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i iota8 = _mm256_add_epi32(iota, _mm256_set1_epi32(8));
    for (i64 i = 0; i < n; i += 16) {
        const __m256i left = _mm256_set1_epi32(static_cast<int>(n - i));
        const __m256i m0 = _mm256_cmpgt_epi32(left, iota), m1 = _mm256_cmpgt_epi32(left, iota8);
        const __m256i r0 = _mm256_and_si256(v0, rows), r1 = _mm256_and_si256(v1, rows);
        const __m256i e0 = _mm256_cmpgt_epi32(r0, zero), e1 = _mm256_cmpgt_epi32(r1, zero);  // below row 0
        const __m256i o0 = _mm256_add_epi32(_mm256_madd_epi16(_mm256_or_si256(_mm256_srli_epi32(u0, 16), r0), mul),
                                            _mm256_and_si256(e0, back));
        const __m256i o1 = _mm256_add_epi32(_mm256_madd_epi16(_mm256_or_si256(_mm256_srli_epi32(u1, 16), r1), mul),
                                            _mm256_and_si256(e1, back));
        __m256i g0 = _mm256_mask_i32gather_epi32(zero, reinterpret_cast<const int*>(pix), o0, m0, 1);
        __m256i g1 = _mm256_mask_i32gather_epi32(zero, reinterpret_cast<const int*>(pix), o1, m1, 1);
        g0 = _mm256_and_si256(_mm256_srlv_epi32(g0, _mm256_and_si256(e0, top)), _mm256_set1_epi32(255));
        g1 = _mm256_and_si256(_mm256_srlv_epi32(g1, _mm256_and_si256(e1, top)), _mm256_set1_epi32(255));
        // Words a0-3 b0-3 | a4-7 b4-7, then bytes, then the dwords in order.
        const __m256i w16 = _mm256_packus_epi32(g0, g1);
        const __m256i b8 = _mm256_packus_epi16(w16, w16);
        const __m256i ordered = _mm256_permutevar8x32_epi32(b8, order);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(ordered));
        u0 = _mm256_add_epi32(u0, su16);
        u1 = _mm256_add_epi32(u1, su16);
        v0 = _mm256_add_epi32(v0, sv16);
        v1 = _mm256_add_epi32(v1, sv16);
    }
}

// The same with one 16-lane gather, the bytes narrowed in one step.
// GCC 12's AVX-512 headers pass an undefined vector as the unused merge source
// of unmasked operations, which its own flow analysis then reports as
// uninitialised; nothing here reads such a value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f"))) inline void gather_span_avx512(std::uint8_t* __restrict out,
                                                                  const std::uint8_t* pix, i64 w, i64 u, i64 v,
                                                                  i64 du, i64 dv, i64 n) {
    const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i du1 = _mm512_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(du)));
    const __m512i dv1 = _mm512_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(dv)));
    __m512i uu = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(u))),
                                  _mm512_mullo_epi32(du1, iota));
    __m512i vv = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(v))),
                                  _mm512_mullo_epi32(dv1, iota));
    const __m512i su = _mm512_slli_epi32(du1, 4), sv = _mm512_slli_epi32(dv1, 4);
    const __m512i width = _mm512_set1_epi32(static_cast<int>(w));
    const __m512i three = _mm512_set1_epi32(3), top = _mm512_set1_epi32(24), zero = _mm512_setzero_si512();
    for (i64 i = 0; i < n; i += 16) {
        const __mmask16 m = n - i >= 16 ? static_cast<__mmask16>(0xffff)
                                        : static_cast<__mmask16>((1u << (n - i)) - 1);
        // row * w + column, the row being the high half of v; 3 less below row 0.
        const __m512i row = _mm512_srli_epi32(vv, 16);
        const __mmask16 below = _mm512_cmpgt_epi32_mask(row, zero);
        __m512i off = _mm512_add_epi32(_mm512_mullo_epi32(row, width), _mm512_srli_epi32(uu, 16));
        off = _mm512_mask_sub_epi32(off, below, off, three);
        __m512i g = _mm512_mask_i32gather_epi32(zero, m, off, pix, 1);
        g = _mm512_srlv_epi32(g, _mm512_maskz_mov_epi32(below, top));
        _mm_store_si128(reinterpret_cast<__m128i*>(out + i), _mm512_cvtepi32_epi8(g));
        uu = _mm512_add_epi32(uu, su);
        vv = _mm512_add_epi32(vv, sv);
    }
}
#pragma GCC diagnostic pop
#endif

inline void sample_span(std::uint8_t* __restrict out, const Texture& tx, i64 u, i64 v, i64 du, i64 dv, i64 n) {
    alignas(16) std::int32_t off[span_chunk];
#if defined(KEMDX_WALK_AVX2)
    if (tx.w >= 3 && tx.h >= 2 && tx.w <= 32767 && tx.h <= 32767 && gather_level() > 0) {
        if (gather_level() > 1)
            gather_span_avx512(out, tx.pix, tx.w, u, v, du, dv, n);
        else
            gather_span_avx2(out, tx.pix, tx.w, u, v, du, dv, n);
        return;
    }
#endif
#if defined(__SSE2__)
    if (tx.w <= 32767 && tx.h <= 32767 && tx.w * tx.h <= 65535) {
        // A graphic of at most 65535 pixels: offsets in 16 bits, eight at a
        // time, from the whole parts of eight columns and eight rows.
        alignas(16) std::uint16_t off16[span_chunk];
        const __m128i su = _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(du) * 4u));
        const __m128i sv = _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(dv) * 4u));
        __m128i u0 = lanes(u, du), v0 = lanes(v, dv);
        __m128i u1 = _mm_add_epi32(u0, su), v1 = _mm_add_epi32(v0, sv);
        const __m128i su8 = _mm_add_epi32(su, su), sv8 = _mm_add_epi32(sv, sv);
        const __m128i width = _mm_set1_epi16(static_cast<short>(tx.w));
        for (i64 i = 0; i < n; i += 8) {
            const __m128i col = _mm_packs_epi32(_mm_srli_epi32(u0, 16), _mm_srli_epi32(u1, 16));
            const __m128i row = _mm_packs_epi32(_mm_srli_epi32(v0, 16), _mm_srli_epi32(v1, 16));
            _mm_store_si128(reinterpret_cast<__m128i*>(off16 + i), _mm_add_epi16(_mm_mullo_epi16(row, width), col));
            u0 = _mm_add_epi32(u0, su8);
            u1 = _mm_add_epi32(u1, su8);
            v0 = _mm_add_epi32(v0, sv8);
            v1 = _mm_add_epi32(v1, sv8);
        }
        sample(out, tx.pix, off16, n);
        return;
    }
    if (tx.w <= 32767 && tx.h <= 32767) {
        // A larger one: inside it every position fits 32 bits, and the row and
        // column of a sample, side by side in 16-bit halves, give its offset in
        // one multiply-add: column * 1 + row * w. Four samples at a time.
        __m128i uu = lanes(u, du), vv = lanes(v, dv);
        const __m128i su = _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(du) * 4u));
        const __m128i sv = _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(dv) * 4u));
        const __m128i rows = _mm_set1_epi32(static_cast<int>(0xffff0000u));
        const __m128i mul = _mm_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(tx.w) << 16) | 1u));
        for (i64 i = 0; i < n; i += 4) {
            const __m128i at = _mm_or_si128(_mm_srli_epi32(uu, 16), _mm_and_si128(vv, rows));
            _mm_store_si128(reinterpret_cast<__m128i*>(off + i), _mm_madd_epi16(at, mul));
            uu = _mm_add_epi32(uu, su);
            vv = _mm_add_epi32(vv, sv);
        }
        sample(out, tx.pix, off, n);
        return;
    }
#endif
    if (tx.w * tx.h <= INT32_MAX) {
        for (i64 i = 0; i < n; i++, u += du, v += dv) off[i] = static_cast<std::int32_t>((v >> 16) * tx.w + (u >> 16));
        sample(out, tx.pix, off, n);
        return;
    }
    for (i64 i = 0; i < n; i++, u += du, v += dv) out[i] = tx.pix[(v >> 16) * tx.w + (u >> 16)];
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
    if (!wrapped && inside(ua, va) && inside(ue, ve)) {
        alignas(16) std::uint8_t line[span_chunk];
        for (i64 done = 0; done <= count;) {
            const i64 n = std::min(span_chunk, count + 1 - done);
            sample_span(line, tx, ua + done * du, va + done * dv, du, dv, n);
            if (op.row(d + done, line, static_cast<int>(n), false)) return true;
            done += n;
        }
        return false;
    }
    for (i64 i = 0; i <= count; i++, ua = wadd(ua, du), va = wadd(va, dv)) {
        if (!inside(ua, va)) continue;
        const std::uint8_t px = tx.pix[(va >> 16) * tx.w + (ua >> 16)];
        if (op.row(d + i, &px, 1, false)) return true;
    }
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
inline v16 reverse16(v16 v) {
#if defined(__clang__)
    return __builtin_shufflevector(v, v, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
#else
    // Words, then half-words, then the bytes of each half-word: three shuffles
    // any vector unit has, where a byte shuffle may have to go through memory.
    using w4 = std::uint32_t __attribute__((vector_size(16)));
    using h8 = std::uint16_t __attribute__((vector_size(16)));
    const w4 a = __builtin_shuffle(reinterpret_cast<w4>(v), w4{3, 2, 1, 0});
    h8 b = __builtin_shuffle(reinterpret_cast<h8>(a), h8{1, 0, 3, 2, 5, 4, 7, 6});
    b = static_cast<h8>(b << 8) | static_cast<h8>(b >> 8);
    return reinterpret_cast<v16>(b);
#endif
}
// Source bytes where they are not 0, destination bytes where they are (where
// the source is 0, or-ing it in changes nothing).
inline v16 over(v16 s, v16 d) {
    const v16 hole = reinterpret_cast<v16>(s == 0);
    return s | (d & hole);
}

// The sixteen source bytes laid over d[i]: s[i..i+15], or with a mirrored row
// (r the row's left end, n its length) r[n-1-i] down to r[n-16-i].
template <bool Mirrored>
inline v16 source16(const std::uint8_t* s, int n, int i) {
    if constexpr (Mirrored)
        return reverse16(load16(s + n - 16 - i));
    else
        return load16(s + i);
}

template <bool Mirrored>
inline void opaque_row(std::uint8_t* __restrict d, const std::uint8_t* __restrict s, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16) store16(d + i, over(source16<Mirrored>(s, n, i), load16(d + i)));
    if (i < n) {
        if (n >= 16) {
            // The last sixteen again: laying a pixel over itself changes nothing.
            i = n - 16;
            store16(d + i, over(source16<Mirrored>(s, n, i), load16(d + i)));
            return;
        }
        for (; i < n; i++) {
            const std::uint8_t c = Mirrored ? s[n - 1 - i] : s[i];
            d[i] = c ? c : d[i];
        }
    }
}

// Through the table: ghost[s * 256 + d] for every pixel, colour 0 included.
// The sixteen table indexes of a block come from interleaving destination and
// source bytes (little-endian half-words d + 256 s); the lookups stay scalar.
template <bool Mirrored>
inline void ghost_row(std::uint8_t* __restrict d, const std::uint8_t* __restrict s, int n,
                      const std::uint8_t* __restrict ghost) {
    int i = 0;
#if defined(__SSE2__)
    alignas(16) std::uint16_t ix[16];
    for (; i + 16 <= n; i += 16) {
        const __m128i sv = reinterpret_cast<__m128i>(source16<Mirrored>(s, n, i));
        const __m128i dv = reinterpret_cast<__m128i>(load16(d + i));
        _mm_store_si128(reinterpret_cast<__m128i*>(ix), _mm_unpacklo_epi8(dv, sv));
        _mm_store_si128(reinterpret_cast<__m128i*>(ix + 8), _mm_unpackhi_epi8(dv, sv));
        // Read the indexes back from memory: two loads per pixel are cheaper
        // than taking the half-words out of the vector one by one.
        asm("" : "+m"(ix));
        for (int k = 0; k < 16; k++) d[i + k] = ghost[ix[k]];
    }
#endif
    for (; i < n; i++) d[i] = ghost[(Mirrored ? s[n - 1 - i] : s[i]) * 256 + d[i]];
}

template <bool Ghost>
struct Draw {
    const std::uint8_t* ghost = nullptr;

    bool row(std::uint8_t* __restrict d, const std::uint8_t* __restrict s, int n, bool mirrored) const {
        if (mirrored) {
            const std::uint8_t* r = s - (n - 1);  // the same bytes, read from their left end
            if constexpr (Ghost)
                ghost_row<true>(d, r, n, ghost);
            else
                opaque_row<true>(d, r, n);
        } else {
            if constexpr (Ghost)
                ghost_row<false>(d, s, n, ghost);
            else
                opaque_row<false>(d, s, n);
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
};

}  // namespace kemdx::render2d::walk
