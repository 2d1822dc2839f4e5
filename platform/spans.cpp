// The screen buffers and the table of dirty spans: what was drawn last frame,
// so the next frame copies back only those parts of the background.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace kemdx::platform {

// Takes the same size limits as change_screen.
bool alloc_screens(int w, int h) {
    if (w < 1 || h < 1 || w > max_screen_side || h > max_screen_side) return false;
    size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    try {
        // All new buffers exist before any is swapped in, so a bad_alloc leaves the old ones
        // whole. For 320x200: copia is 64000 bytes, copia2 is 64320 (one spare row) and scan holds
        // 400 spans.
        std::vector<std::uint8_t> a(n, 0), b(n + static_cast<size_t>(w), 0), s(n, 0);
        std::vector<Span> spans(2 * static_cast<size_t>(h));
        plat.copia.swap(a);
        plat.copia2.swap(b);
        plat.shown.swap(s);
        plat.scan.swap(spans);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // shown now holds zeros rather than the last frame shown.
    plat.shown_valid = false;
    plat.vga_an = w;
    plat.vga_al = h;
    return true;
}

// Empties every row's spans.
void init_volcado() { std::fill(plat.scan.begin(), plat.scan.end(), Span{}); }

namespace {

// Closed bounds, so spans that only touch merge too: [0,10) meets a range starting at 10.
bool meets(const Span& a, std::int32_t x, std::int32_t end) { return x <= a.x + a.w && a.x <= end; }

// The result also covers any gap between the two ranges.
void unite(Span& a, std::int32_t x, std::int32_t end) {
    std::int32_t e = std::max(a.x + a.w, end);
    a.x = std::min(a.x, x);
    a.w = e - a.x;
}

// Distance from the new range to a span it does not meet, on whichever side it lies.
std::int32_t gap(const Span& a, std::int32_t x, std::int32_t end) {
    return end < a.x ? a.x - end : x - (a.x + a.w);
}

// Each row holds at most two spans, kept with s0 to the left of s1. A third range that meets
// neither joins the nearer span. With s0 = {10,5} and s1 = {40,4}, adding {20,2} gives gaps of 5
// and 18, so s0 becomes {10,12}.
void add_span(Span* row, std::int32_t x, std::int32_t w) {
    std::int32_t end = x + w;
    Span& s0 = row[0];
    Span& s1 = row[1];
    if (s0.w == 0) {
        s0 = {x, w};
    } else if (s1.w == 0) {
        if (meets(s0, x, end)) {
            unite(s0, x, end);
        } else if (x < s0.x) {
            s1 = s0;
            s0 = {x, w};
        } else {
            s1 = {x, w};
        }
    } else if (meets(s0, x, end)) {
        unite(s0, x, end);
        // A grown s0 may now reach s1; the two then merge and s1 is emptied.
        if (meets(s1, s0.x, s0.x + s0.w)) {
            unite(s0, s1.x, s1.x + s1.w);
            s1 = {};
        }
    } else if (meets(s1, x, end)) {
        unite(s1, x, end);
    } else if (gap(s0, x, end) <= gap(s1, x, end)) {
        unite(s0, x, end);
    } else {
        unite(s1, x, end);
    }
}

}  // namespace

void volcado_parcial(int x, int y, int w, int h) {
    const std::int64_t an = plat.vga_an, al = plat.vga_al;
    if (x == 0 && y == 0 && w == an && h == al) return;  // the whole screen is restored anyway
    // Empty boxes and boxes that start right of or below the screen add nothing.
    if (h <= 0 || x >= an || w <= 0 || y >= al) return;
    std::int64_t x0 = x, y0 = y, ww = w, hh = h;
    // Clips at the left and top edges: x = -5, w = 20 becomes x = 0, w = 15.
    if (x0 < 0) ww += x0, x0 = 0;
    if (y0 < 0) hh += y0, y0 = 0;
    ww = std::min(ww, an - x0);
    hh = std::min(hh, al - y0);
    if (ww <= 0 || hh <= 0) return;
    if (plat.scan.size() < 2 * static_cast<size_t>(y0 + hh)) return;  // buffers not made yet
    for (std::int64_t r = y0; r < y0 + hh; r++)
        add_span(&plat.scan[2 * r], static_cast<std::int32_t>(x0), static_cast<std::int32_t>(ww));
}

void restore(bool partial) {
    const size_t an = static_cast<size_t>(plat.vga_an), al = static_cast<size_t>(plat.vga_al);
    if (plat.copia.size() < an * al || plat.copia2.size() < an * al) return;
    std::uint8_t* dst = plat.copia.data();
    const std::uint8_t* src = plat.copia2.data();
    // A full restore also clears background_changed, so only the next painted background forces
    // another one.
    if (!partial || plat.background_changed) {
        std::memcpy(dst, src, an * al);
        plat.background_changed = false;
        return;
    }
    // Only spans inside the table and the screen are copied; restore leaves them in place, and
    // init_volcado empties them.
    size_t rows = std::min(al, plat.scan.size() / 2);
    for (size_t r = 0; r < rows; r++)
        for (int k = 0; k < 2; k++) {
            const Span& s = plat.scan[2 * r + k];
            if (s.w <= 0 || s.x < 0 || static_cast<size_t>(s.x) + static_cast<size_t>(s.w) > an) continue;
            std::memcpy(dst + r * an + static_cast<size_t>(s.x), src + r * an + static_cast<size_t>(s.x),
                        static_cast<size_t>(s.w));
        }
}

}  // namespace kemdx::platform
