// Primitive drawings: the table the program fills with draw / move_draw /
// delete_draw, redrawn every frame, and the shapes themselves (lines, boxes,
// ellipses) plotted pixel by pixel with one of 16 opacities.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/platform.h"
#include "render2d/internal.h"
#include "render2d/render2d.h"
#include "vm/functions.h"

namespace kemdx::render2d {

using i64 = std::int64_t;

namespace {

// Each opacity level blends with a chain of halfway steps B(p, q); entry k of
// the chain is B(value a, value b) with values 0 = g (the pixel), 1 = c (the
// colour), 2.. = the chain so far. The pixel takes the last value that differs
// from g, so a drawn pixel always changes unless the colour is the pixel's own.
struct Chain {
    int n;
    std::uint8_t a[4], b[4];
};
constexpr Chain chains[16] = {
    {4, {0, 0, 0, 0}, {1, 2, 3, 4}},  // 0
    {3, {0, 0, 0}, {1, 2, 3}},        // 1
    {4, {0, 0, 0, 4}, {1, 2, 3, 3}},  // 2
    {2, {0, 0}, {1, 2}},              // 3
    {4, {0, 0, 3, 4}, {1, 2, 2, 3}},  // 4
    {3, {0, 0, 3}, {1, 2, 2}},        // 5
    {4, {0, 0, 3, 4}, {1, 2, 2, 2}},  // 6
    {1, {0}, {1}},                    // 7
    {4, {0, 1, 3, 4}, {1, 2, 2, 2}},  // 8
    {3, {0, 1, 3}, {1, 2, 2}},        // 9
    {4, {0, 1, 3, 4}, {1, 2, 2, 3}},  // 10
    {2, {0, 1}, {1, 2}},              // 11
    {4, {0, 1, 1, 4}, {1, 2, 3, 3}},  // 12
    {3, {0, 1, 1}, {1, 2, 3}},        // 13
    {4, {0, 1, 1, 1}, {1, 2, 3, 4}},  // 14
    {0, {}, {}},                      // 15: solid
};

struct Clip {
    std::uint8_t* buf;
    i64 pitch, x0, y0, x1, y1;
};

Clip clip() {
    const walk::Target t = target();
    return Clip{t.buf, t.pitch, t.cx0, t.cy0, t.cx1, t.cy1};
}

inline void plot(const Clip& k, i64 x, i64 y) {
    if (x < k.x0 || x >= k.x1 || y < k.y0 || y >= k.y1) return;
    std::uint8_t& d = k.buf[y * k.pitch + x];
    const std::uint8_t c = ren.color;
    const Chain& ch = chains[ren.line_fx & 15];
    if (ch.n == 0) {
        d = c;
        return;
    }
    const std::uint8_t* ghost = platform::ghost();
    std::uint8_t v[6] = {d, c};
    for (int i = 0; i < ch.n; i++) v[2 + i] = ghost[v[ch.a[i]] * 256 + v[ch.b[i]]];
    for (int i = ch.n + 1; i >= 1; i--)
        if (v[i] != d) {
            d = v[i];
            return;
        }
    d = c;
}

// Bresenham along the major axis, only over the steps whose major coordinate
// lies inside the clip; the minor coordinate of the first of them comes from
// the closed form of the error term, so a line from one end of the 32-bit
// range to the other costs no more than one across the screen.
void clipped_line(const Clip& k, i64 x0, i64 y0, i64 x1, i64 y1) {
    const i64 dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
    if (dx == 0 && dy == 0) {
        plot(k, x0, y0);
        return;
    }
    const bool xmajor = !(dx < dy);
    const i64 dM = xmajor ? dx : dy, dm = xmajor ? dy : dx;
    const i64 m0 = xmajor ? x0 : y0, n0 = xmajor ? y0 : x0;
    const i64 sM = (xmajor ? x1 > x0 : y1 > y0) ? 1 : -1, sm = (xmajor ? y1 > y0 : x1 > x0) ? 1 : -1;
    const i64 lo = xmajor ? k.x0 : k.y0, hi = xmajor ? k.x1 : k.y1;  // major range that shows
    if (hi <= lo) return;
    // Steps k with lo <= m0 + sM * k < hi, within 0..dM.
    i64 kmin, kmax;
    if (sM > 0) {
        kmin = lo - m0;
        kmax = hi - 1 - m0;
    } else {
        kmin = m0 - (hi - 1);
        kmax = m0 - lo;
    }
    kmin = std::max<i64>(kmin, 0);
    kmax = std::min<i64>(kmax, dM);
    if (kmin > kmax) return;
    // Minor moves in the first kmin steps: ceil((2 dm kmin - dM) / (2 dM)), at least 0.
    const __int128 num = static_cast<__int128>(2) * dm * kmin - dM;
    i64 n = num <= 0 ? 0 : static_cast<i64>((num + 2 * static_cast<__int128>(dM) - 1) / (2 * static_cast<__int128>(dM)));
    i64 err = static_cast<i64>(static_cast<__int128>(2) * dm * (kmin + 1) - dM - static_cast<__int128>(2) * dM * n);
    for (i64 s = kmin;; s++) {
        const i64 m = m0 + sM * s, mn = n0 + sm * n;
        if (xmajor)
            plot(k, m, mn);
        else
            plot(k, mn, m);
        if (s == kmax) break;
        if (err > 0) {
            n++;
            err += 2 * dm - 2 * dM;
        } else {
            err += 2 * dm;
        }
    }
}

void hline(const Clip& k, i64 xa, i64 xb, i64 y) { clipped_line(k, xa, y, xb, y); }

}  // namespace

void line_pixel(i64 x, i64 y) { plot(clip(), x, y); }

void line(i64 x0, i64 y0, i64 x1, i64 y1) { clipped_line(clip(), x0, y0, x1, y1); }

void caja_rellena(i64 x, i64 y, i64 w, i64 h) {
    const Clip k = clip();
    // Rows outside the clip would plot nothing.
    const i64 from = std::max<i64>(0, k.y0 - y), to = std::min<i64>(h, k.y1 - y);
    for (i64 i = from; i < to; i++) hline(k, x, x + w - 1, y + i);
}

void caja(i64 x, i64 y, i64 w, i64 h) {
    const Clip k = clip();
    hline(k, x, x + w - 1, y);
    hline(k, x, x + w - 1, y + h - 1);
    if (h >= 3) {
        const i64 from = std::max<i64>(y + 1, k.y0), to = std::min<i64>(y + h - 1, k.y1);
        for (i64 r = from; r < to; r++) {
            plot(k, x, r);
            plot(k, x + w - 1, r);
        }
    }
}

void circulo(bool filled, i64 x0, i64 y0, i64 x1, i64 y1) {
    const i64 h = y1 - y0 + 1;
    if (h > 1024 || h < 1 || x1 < x0) return;
    struct Span {
        i64 xl, xr, row, mirror;
    };
    std::vector<Span> s;
    const double rx = static_cast<double>(x1 - x0) * 0.5;
    const double xm = static_cast<double>(x0) + rx + 0.5;
    const double ym = static_cast<double>(y0 + y1 + 1) * 0.5;
    const double fy0 = static_cast<double>(y0);
    for (double yy = fy0 + 0.5;; yy += 1.0) {
        const double t = 1.0 - (yy - fy0) / (ym - fy0);
        const i64 xr = static_cast<i64>(std::trunc(std::cos(std::asin(std::clamp(t, -1.0, 1.0))) * rx + xm));
        const i64 xl = x1 - xr + x0;
        const i64 row = static_cast<i64>(std::trunc(yy));
        if (s.empty() || s.back().row != row) s.push_back(Span{xl, xr, row, y1 - (row - y0)});
        if (!(ym > yy)) break;
    }
    if (s.size() >= 2 && s.back().mirror == s[s.size() - 2].row) s.pop_back();
    const i64 w = x1 - x0 + 1;
    if (w > 2 && h > 2 && s.size() >= 2 && s[0].xl == s[1].xl && s[0].xl + 1 < s[0].xr) {
        s[0].xl = s[0].xl + 1;
        s[0].xr = s[1].xr - 1;
    }
    if (h == 2) {
        s[0].xl = x0;
        s[0].xr = x1;
    }
    const Clip k = clip();
    auto both = [&](const Span& p, i64 a, i64 b) {
        hline(k, a, b, p.row);
        if (p.mirror != p.row) hline(k, a, b, p.mirror);
    };
    if (filled) {
        for (std::size_t i = s.size(); i-- > 0;) both(s[i], s[i].xl, s[i].xr);
        return;
    }
    for (std::size_t i = s.size(); i-- > 1;) {
        const Span& p = s[i];
        const Span& up = s[i - 1];
        if (p.xr > up.xr + 1) {
            both(p, p.xl, up.xl);
            both(p, up.xr + 1, p.xr);
        } else {
            plot(k, p.xl, p.row);
            if (p.xr != p.xl) plot(k, p.xr, p.row);
            if (p.mirror != p.row) {
                plot(k, p.xl, p.mirror);
                if (p.xr != p.xl) plot(k, p.xr, p.mirror);
            }
        }
    }
    both(s[0], s[0].xl, s[0].xr);
}

// --- the drawing layer ---

bool any_drawing() {
    for (const Drawing& d : ren.drawing)
        if (d.type != 0) return true;
    return false;
}

void pinta_drawings() {
    screen_target();
    for (const Drawing& d : ren.drawing) {
        if (d.type == 0) continue;
        const i64 bx = std::min(d.x0, d.x1), by = std::min(d.y0, d.y1);
        const i64 bw = std::abs(static_cast<i64>(d.x1) - d.x0) + 1, bh = std::abs(static_cast<i64>(d.y1) - d.y0) + 1;
        set_clip(ren.region[static_cast<std::uint32_t>(d.region) % max_regions]);
        const Canvas& c = ren.c;
        if (!(c.clipx0 < bx + bw && bx < c.clipx1 && c.clipy0 < by + bh && by < c.clipy1)) continue;
        ren.line_fx = d.opacity;
        ren.color = static_cast<std::uint8_t>(d.colour);
        switch (d.type) {
        case 1: line(d.x0, d.y0, d.x1, d.y1); break;
        case 2: caja(bx, by, bw, bh); break;
        case 3: caja_rellena(bx, by, bw, bh); break;
        case 4: circulo(false, bx, by, bx + bw - 1, by + bh - 1); break;
        case 5: circulo(true, bx, by, bx + bw - 1, by + bh - 1); break;
        default: break;
        }
    }
}

namespace {

using vm::args;
using vm::result;

// The drawing behind a program's identifier 2n + 1, or null.
Drawing* drawing_of(std::int32_t id) {
    if (id < 1 || id > 2 * max_drawings - 1 || (id & 1) == 0) return nullptr;
    Drawing* d = &ren.drawing[id / 2];
    return d->type ? d : nullptr;
}

}  // namespace

void fn_draw() {
    const std::int32_t* a = args(8);
    int n = -1;
    for (int i = 0; i < max_drawings && n < 0; i++)
        if (ren.drawing[i].type == 0) n = i;
    if (n < 0) {
        vm::e(err::drawings_full);
        return result(8, 0);
    }
    Drawing& d = ren.drawing[n];
    d = Drawing{a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]};
    // Every test is made, each raising its own error; a failed one frees the entry.
    const std::int32_t type = d.type, colour = d.colour, opacity = d.opacity, region = d.region;
    if (type < 1 || type > 5) {
        d.type = 0;
        vm::e(err::bad_draw_type);
    }
    if (colour < 0 || colour > 255) {
        d.type = 0;
        vm::e(err::bad_colour);
    }
    if (opacity < 0 || opacity > 15) {
        d.type = 0;
        vm::e(err::bad_opacity);
    }
    if (region < 0 || region >= max_regions) {
        d.type = 0;
        vm::e(err::bad_region);
    }
    result(8, d.type ? 2 * n + 1 : 0);
}

void fn_delete_draw() {
    const std::int32_t id = args(1)[0];
    if (id == -1) {
        for (Drawing& d : ren.drawing) d = Drawing{};
        return result(1, -1);
    }
    Drawing* d = drawing_of(id);
    if (!d) {
        vm::e(err::bad_draw_id);
        return result(1, 0);
    }
    *d = Drawing{};
    result(1, id);
}

void fn_move_draw() {
    const std::int32_t* a = args(7);
    Drawing* d = drawing_of(a[0]);
    if (!d) {
        vm::e(err::bad_draw_id);
        return result(7, 0);
    }
    d->colour = a[1];
    d->opacity = a[2];
    d->x0 = a[3];
    d->y0 = a[4];
    d->x1 = a[5];
    d->y1 = a[6];
    if (d->colour < 0 || d->colour > 255) {
        d->type = 0;
        vm::e(err::bad_colour);
    }
    if (d->type && (d->opacity < 0 || d->opacity > 15)) {
        d->type = 0;
        vm::e(err::bad_opacity);
    }
    result(7, 0);
}

}  // namespace kemdx::render2d
