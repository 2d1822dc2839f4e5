// Pixel-exact collision: the caller's graphic is drawn into a mask the size of
// its footprint, then each candidate is run over the mask through the same
// walks the drawers use, with an operation that reports the first pixel where
// both are opaque. Also the footprint of a process for out_region.
#include "render2d/collision.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "library/library.h"
#include "platform/platform.h"
#include "render2d/internal.h"
#include "render2d/render2d.h"
#include "render2d/walk.h"
#include "vm/functions.h"

namespace kemdx::render2d {

namespace L = mm::loc;
using walk::i64;

// Masks above this are refused as "no memory" rather than asked of the host.
inline constexpr i64 max_mask_bytes = i64{1} << 26;

// Fills out from process memory at p. raise picks get_graphic over find_graphic and reports a bad
// file. Returns false for a bad file, a failed direction graphic, or a missing or empty graphic.
bool process_graphic(std::int32_t p, bool raise, Placed* out) {
    std::int32_t* b = &vm::vm.mem[p];
    Placed& pl = *out;
    pl.file = b[L::file];
    if (pl.file < 0 || pl.file >= library::max_files) {
        if (raise) vm::e(err::bad_file);
        return false;
    }
    pl.graph = b[L::graph];
    pl.flags = b[L::flags];
    pl.angle = b[L::angle];
    pl.rotated = true;
    // With an angle table, the graphic and flags are chosen by direction, and the graphic is
    // placed unrotated.
    if (b[L::angle_table] > 0) {
        if (!direction_graphic(b, false, &pl.graph, &pl.flags)) return false;
        pl.rotated = false;
    }
    pl.g = raise ? library::get_graphic(pl.file, pl.graph) : library::find_graphic(pl.file, pl.graph);
    if (!pl.g.record || pl.g.width <= 0 || pl.g.height <= 0) return false;
    pl.rotated = pl.rotated && pl.angle != 0;
    pl.size = b[L::size];
    pl.x = b[L::x];
    pl.y = b[L::y];
    // A positive resolution divides the coordinates before placement.
    if (b[L::resolution] > 0) {
        pl.x /= b[L::resolution];
        pl.y /= b[L::resolution];
    }
    const Centre c = centre_of(pl.g);
    pl.cx = c.x;
    pl.cy = c.y;
    const i64 w = pl.g.width, h = pl.g.height;
    if (pl.rotated) {
        pl.quad = walk::rotated_corners(pl.x, pl.y, w, h, pl.cx, pl.cy, pl.angle, pl.size, pl.flags);
        pl.box = walk::quad_box(pl.quad);
    } else if (pl.size == 100) {
        // Flag 1 mirrors horizontally, so the centre is measured from the right edge. With w 10,
        // cx 2 and flag 1, x0 = x - 7. Flag 2 does the same vertically.
        pl.box.x0 = pl.x - ((pl.flags & 1) ? w - 1 - pl.cx : pl.cx);
        pl.box.y0 = pl.y - ((pl.flags & 2) ? h - 1 - pl.cy : pl.cy);
        pl.box.x1 = pl.box.x0 + w - 1;
        pl.box.y1 = pl.box.y0 + h - 1;
    } else {
        pl.box = walk::scaled_box(pl.x, pl.y, w, h, pl.cx, pl.cy, pl.size, pl.flags);
        // Keeps a scaled footprint at least one pixel wide and tall.
        pl.box.x1 = std::max(pl.box.x1, pl.box.x0);
        pl.box.y1 = std::max(pl.box.y1, pl.box.y0);
    }
    return true;
}

// Moves a placement by (dx, dy).
void shift(Placed& pl, i64 dx, i64 dy) {
    pl.x += dx;
    pl.y += dy;
    pl.box.x0 += dx;
    pl.box.x1 += dx;
    pl.box.y0 += dy;
    pl.box.y1 += dy;
    // The quad moves too, so a rotated placement stays consistent with its box.
    for (int i = 0; i < 4; i++) {
        pl.quad.X[i] += dx;
        pl.quad.Y[i] += dy;
    }
}

int first_window_showing(std::int32_t p) {
    const std::int32_t mask = vm::vm.mem[p + L::window_mask];
    for (int n = 0; n < max_windows; n++)
        if (layers.iscroll[n].active && (mask == 0 || (mask >> n) & 1)) return n;
    return -1;
}

void to_screen(Placed& pl, int window) {
    const std::int32_t* rec = &vm::vm.mem[mm::scroll + 10 * window];
    // The shift is the window's iscroll x, y minus words 6 and 7 of its 10-word scroll record.
    shift(pl, static_cast<i64>(layers.iscroll[window].x) - rec[6], static_cast<i64>(layers.iscroll[window].y) - rec[7]);
}

namespace {

struct Mask {
    std::uint8_t* buf = nullptr;
    i64 an = 0, al = 0;
    // One byte per pixel. The clip area is the whole mask.
    walk::Target target() const { return walk::Target{buf, an, 0, 0, an, al}; }
};

// Runs placement pl (already relative to the mask) through the walk with op.
template <class Op>
bool run(Op& op, const Mask& m, const Placed& pl, bool rotated_opaque) {
    const walk::Target t = m.target();
    const library::Graphic& g = pl.g;
    if (pl.rotated) {
        // A rotated caller is drawn opaque with Draw<false>, whatever op is.
        if (rotated_opaque) {
            walk::Draw<false> draw;
            return walk::quad(draw, t, pl.quad, g.pixels, g.width, g.height, pl.flags);
        }
        return walk::quad(op, t, pl.quad, g.pixels, g.width, g.height, pl.flags);
    }
    if (pl.size == 100) return walk::normal(op, t, g.pixels, pl.box.x0, pl.box.y0, g.width, g.height, pl.flags);
    walk::Box unused;
    return walk::scaled(op, t, g.pixels, pl.x, pl.y, g.width, g.height, pl.cx, pl.cy, pl.size, pl.flags, &unused);
}

// The caller in its own mask: the drawers with its flags (translucency
// included), except rotation, which is drawn opaque.
void put_collision(const Mask& m, const Placed& pl) {
    // Flag 4 draws the caller through the ghost table, as the drawers do.
    if (pl.flags & 4) {
        walk::Draw<true> op{platform::ghost()};
        run(op, m, pl, true);
    } else {
        walk::Draw<false> op;
        run(op, m, pl, true);
    }
}

bool test_collision(const Mask& m, const Placed& pl) {
    walk::Test op;
    return run(op, m, pl, false);
}

bool boxes_meet(const walk::Box& c, const walk::Box& me, bool strict_last) {
    // strict_last makes the bottom test strict, so the candidate's y1 must exceed the caller's y0.
    return c.x0 <= me.x1 && c.x1 >= me.x0 && c.y0 <= me.y1 && (strict_last ? c.y1 > me.y0 : c.y1 >= me.y0);
}

i64 isqrt_trunc(double v) { return static_cast<i64>(std::trunc(std::sqrt(v))); }

}  // namespace

void fn_collision() {
    const std::int32_t type = vm::args(1)[0];
    vm::Vm& V = vm::vm;
    std::int32_t* me = &V.mem[V.id];
    auto done = [&](std::int32_t r) { vm::result(1, r); };
    if (me[L::coord_type] == 2) {
        vm::e(err::collision_mode7);
        return done(0);
    }
    i64 start;
    // A scan resumes from id_scan, so repeated calls with the same type return successive hits. A
    // new type, or an id_scan of 0, restarts the scan at id_init.
    if (me[L::id_scan] == 0 || me[L::type_scan] != type) {
        me[L::type_scan] = type;
        start = V.id_init;
    } else {
        start = me[L::id_scan];
        if (start > V.id_end) return done(0);
        start = std::max<i64>(start, V.id_init);
    }
    Placed self;
    if (!process_graphic(V.id, true, &self)) return done(0);
    int window = -1;
    if (me[L::coord_type] == 1) {
        window = first_window_showing(V.id);
        if (window < 0) return done(0);
    }
    const i64 bw = self.box.x1 - self.box.x0 + 1, bh = self.box.y1 - self.box.y0 + 1;
    if (bw <= 0 || bh <= 0) return done(0);
    // The check is bw * bh > 2^26 written as a division, so the product can never overflow.
    if (bw > max_mask_bytes / bh) {
        vm::e(err::no_memory);
        return done(0);
    }
    Mask m;
    m.an = bw;
    m.al = bh;
    m.buf = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(bw * bh), 1));
    if (!m.buf) {
        vm::e(err::no_memory);
        return done(0);
    }
    const walk::Box origin = self.box;
    Placed local = self;
    // The caller is drawn into the mask at its own footprint's origin. Only afterwards is self
    // moved to screen coordinates for the candidate tests.
    shift(local, -origin.x0, -origin.y0);
    put_collision(m, local);
    if (window >= 0) to_screen(self, window);
    walk::Box box = self.box;  // the caller's box on screen

    std::int32_t found = 0;
    if (type == 0) {
        const i64 mx = V.mem[mm::mouse + mm::mouse_w::x], my = V.mem[mm::mouse + mm::mouse_w::y];
        // Type 0 tests the mouse: it hits when the mouse lies in the caller's box over a non-zero
        // mask byte.
        if (mx >= box.x0 && mx <= box.x1 && my >= box.y0 && my <= box.y1 &&
            m.buf[(my - box.y0) * bw + (mx - box.x0)] != 0)
            found = V.id;
    } else {
        // Half the caller box's diagonal. For 30 x 40 it is sqrt((900 + 1600) / 4) = 25.
        const i64 r0 = isqrt_trunc((static_cast<double>(bw) * bw + static_cast<double>(bh) * bh) / 4);
        const i64 midx = (box.x0 + box.x1) / 2, midy = (box.y0 + box.y1) / 2;
        i64 p = start;
        for (; p <= V.id_end; p += V.iloc_len) {
            if (p == V.id) continue;
            const std::int32_t* c = &V.mem[p];
            if (c[L::process_type] != type || (c[L::status] != mm::st_alive && c[L::status] != mm::st_frozen) ||
                c[L::coord_type] > 1)
                continue;
            int cw = -1;
            if (c[L::coord_type] == 1) {
                if (window >= 0) {
                    // When the caller is in a window, a windowed candidate counts only if it shows
                    // in that same window.
                    if (c[L::window_mask] != 0 && !((c[L::window_mask] >> window) & 1)) continue;
                    cw = window;
                } else {
                    cw = first_window_showing(static_cast<std::int32_t>(p));
                    if (cw < 0) continue;
                }
            }
            Placed o;
            if (!process_graphic(static_cast<std::int32_t>(p), false, &o)) continue;
            if (cw >= 0) to_screen(o, cw);
            if (o.rotated) {
                const i64 gw = o.g.width, gh = o.g.height;
                // A rotated candidate is rejected early when the distance from the caller's box
                // centre to the candidate's x, y exceeds its scaled diagonal plus r0.
                const i64 reach = isqrt_trunc(static_cast<double>(gw * gw + gh * gh)) * o.size / 100 + r0;
                const double ddx = static_cast<double>(midx - o.x), ddy = static_cast<double>(midy - o.y);
                if (isqrt_trunc(ddx * ddx + ddy * ddy) > reach) continue;
                if (!boxes_meet(o.box, box, true)) continue;
            } else if (!boxes_meet(o.box, box, o.size != 100)) {
                continue;
            }
            // Candidates are tested in mask coordinates, so they are moved by the caller's screen
            // box origin.
            shift(o, -box.x0, -box.y0);
            if (test_collision(m, o)) {
                // The next call resumes after this hit.
                me[L::id_scan] = static_cast<std::int32_t>(p + V.iloc_len);
                found = static_cast<std::int32_t>(p);
                break;
            }
        }
        // Without a hit, id_scan is left past id_end. Later calls with the same type then return 0
        // at once until the scan restarts.
        if (!found) me[L::id_scan] = static_cast<std::int32_t>(std::min<i64>(p, INT32_MAX));
    }
    std::free(m.buf);
    done(found);
}

}  // namespace kemdx::render2d
