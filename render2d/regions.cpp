// Regions and questions about graphics: define_region, out_region,
// graphic_info; and the binding of this layer's runtime functions.
#include <algorithm>

#include "library/library.h"
#include "platform/platform.h"
#include "render2d/collision.h"
#include "render2d/internal.h"
#include "render2d/scroll.h"
#include "render2d/render2d.h"
#include "vm/functions.h"

namespace kemdx::render2d {

namespace L = mm::loc;
using i64 = std::int64_t;
using vm::args;
using vm::result;

// A process id must be odd, lie in the process area, match the id stored in its own record and
// belong to a slot whose status is not free, so an id whose slot was freed fails.
bool is_process(std::int32_t p) {
    return (p & 1) && vm::in_process_area(p) && vm::vm.mem[p + L::id] == p &&
           vm::vm.mem[p + L::status] != mm::st_free;
}

namespace {

// Region x1 and y1 are exclusive, so edges that only touch do not count: a box at x0 = 10 with w =
// 5 covers 10..14 and misses a region starting at 15.
bool overlaps(i64 x0, i64 y0, i64 w, i64 h, const Region& r) {
    return x0 < r.x1 && y0 < r.y1 && r.x0 < x0 + w && r.y0 < y0 + h;
}

}  // namespace

// Returns 0 when the process's graphic shows inside region n and 1 otherwise; every failure path
// also returns 1.
void fn_out_region() {
    const std::int32_t* a = args(2);
    const std::int32_t p = a[0], n = a[1];
    if (!is_process(p)) return result(2, 1);
    const std::int32_t coord = vm::vm.mem[p + L::coord_type];
    if (coord == 2) {
        vm::e(err::out_region_mode7);
        return result(2, 1);
    }
    if (n < 0 || n >= max_regions) {
        vm::e(err::bad_region);
        return result(2, 1);
    }
    Placed pl;
    if (!process_graphic(p, true, &pl)) return result(2, 1);
    const Region& r = ren.region[n];
    // The placed box is inclusive, hence the + 1 in width and height.
    const i64 x0 = pl.box.x0, y0 = pl.box.y0, w = pl.box.x1 - pl.box.x0 + 1, h = pl.box.y1 - pl.box.y0 + 1;
    if (coord == 0) return result(2, overlaps(x0, y0, w, h, r) ? 0 : 1);
    if (coord == 1) {
        const std::int32_t mask = vm::vm.mem[p + L::window_mask];
        for (int k = 0; k < max_windows; k++) {
            const Window& s = layers.iscroll[k];
            // A mask of 0 means every active scroll window; otherwise bit k selects window k.
            if (!s.active || !(mask == 0 || (mask >> k) & 1)) continue;
            const std::int32_t* rec = &vm::vm.mem[mm::scroll + 10 * k];
            // The box is shifted from scroll coordinates to the screen by the window's origin
            // minus words 6 and 7 of the window's scroll record, then cut to the window before the
            // region test.
            i64 sx0 = s.x + x0 - rec[6], sy0 = s.y + y0 - rec[7];
            i64 sx1 = std::min<i64>(sx0 + w, static_cast<i64>(s.x) + s.an);
            i64 sy1 = std::min<i64>(sy0 + h, static_cast<i64>(s.y) + s.al);
            sx0 = std::max<i64>(sx0, s.x);
            sy0 = std::max<i64>(sy0, s.y);
            if (sx1 > sx0 && sy1 > sy0 && overlaps(sx0, sy0, sx1 - sx0, sy1 - sy0, r)) return result(2, 0);
        }
    }
    result(2, 1);
}

void fn_define_region() {
    const std::int32_t* a = args(5);
    const std::int32_t n = a[0];
    i64 x = a[1], y = a[2], w = a[3], h = a[4];
    const i64 an = platform::plat.vga_an, al = platform::plat.vga_al;
    // A negative origin shrinks the size by the same amount: x = -10, w = 50 becomes x = 0, w =
    // 40.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (x + w > an) w = an - x;
    if (y + h > al) h = al - y;
    // Zero width or height is accepted and gives an empty region.
    if (w < 0 || h < 0) {
        vm::e(err::bad_region_size);
        return result(5, 0);
    }
    if (n < 0 || n >= max_regions) {
        vm::e(err::bad_region);
        return result(5, 0);
    }
    ren.region[n] = Region{static_cast<std::int32_t>(x), static_cast<std::int32_t>(x + w),
                           static_cast<std::int32_t>(y), static_cast<std::int32_t>(y + h)};
    result(5, 1);
}

void fn_graphic_info() {
    const std::int32_t* a = args(3);
    const library::Graphic g = library::get_graphic(a[0], a[1]);
    if (!g.record) return result(3, 0);
    const Centre c = centre_of(g);
    // Codes 0 to 3 give width, height and centre x and y; a missing graphic gives 0 without an
    // error.
    switch (a[2]) {
    case 0: return result(3, g.width);
    case 1: return result(3, g.height);
    case 2: return result(3, c.x);
    case 3: return result(3, c.y);
    default: vm::e(err::bad_info_code); return result(3, 0);
    }
}

}  // namespace kemdx::render2d
