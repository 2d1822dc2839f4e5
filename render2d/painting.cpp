// Painting on the screen background and into graphics: the runtime functions
// of library/painting.h. Graphics are drawn by the sprite drawer of the 2D
// layer pointed at the destination; the drawer's target is put back after
// every call, also when an error stops it half way.
#include "render2d/painting.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "library/common.h"
#include "library/library.h"
#include "library/memory_blocks.h"
#include "library/save_file.h"
#include "platform/platform.h"
#include "render2d/render2d.h"
#include "vm/functions.h"

namespace kemdx::render2d {

// Painting reuses the library's lookups, file helpers and error rule.
using namespace library;
namespace R = render2d;
namespace L = mm::loc;
using i64 = std::int64_t;
using platform::plat;
using vm::args;
using vm::result;

namespace {

// Keeps the sprite drawer's target (buffer, size, clip, footprint box) as it
// was before the call, however the call ends.
struct KeepTarget {
    R::Canvas saved = R::ren.c;
    KeepTarget() = default;
    KeepTarget(const KeepTarget&) = delete;
    KeepTarget& operator=(const KeepTarget&) = delete;
    ~KeepTarget() { R::ren.c = saved; }
};

// The background: vga_an x vga_al bytes, or null while there is no screen.
std::uint8_t* background() {
    const i64 an = plat.vga_an, al = plat.vga_al;
    if (an < 1 || al < 1 || plat.copia2.size() < static_cast<std::size_t>(an * al)) return nullptr;
    return plat.copia2.data();
}

// The frame's partial restore only copies back what sprites covered last
// frame; a painted background must reach the screen wherever it changed.
void background_painted() { plat.background_changed = true; }

// A word the program handed over as the address of its data.
bool data_range(i64 addr, i64 words) { return library::capar(addr, words); }

// While alive, the table entry of a graphic names a private copy of its record,
// so that drawing a graphic into itself reads the picture as it was before.
struct SourceCopy {
    std::uint8_t** slot = nullptr;
    std::uint8_t* original = nullptr;
    std::vector<std::uint8_t> copy;
    SourceCopy() = default;
    SourceCopy(const SourceCopy&) = delete;
    SourceCopy& operator=(const SourceCopy&) = delete;
    // False when memory is short.
    bool take(std::int32_t file, std::int32_t code, const Graphic& g) {
        const std::size_t bytes = formats::record_header + 4 * static_cast<std::size_t>(g.points) +
                                  static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height);
        try {
            copy.assign(g.record, g.record + bytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
        slot = &lib.g[file].grf[code];
        original = *slot;
        *slot = copy.data();
        return true;
    }
    ~SourceCopy() {
        if (slot) *slot = original;
    }
};

// The code range of the lookup rule.
bool code_in_range(std::int32_t file, std::int32_t code) {
    return code >= 1 && code < (file == 0 ? file0_codes : file_codes);
}

// Looks up two graphics of one file: 109 for the file, 110 for either code, 111
// for the table, 121 for either graphic. False when an error was raised.
bool get_pair(std::int32_t file, std::int32_t a, std::int32_t b, Graphic* ga, Graphic* gb) {
    int n = 0;
    if (file < 0 || file >= max_files)
        n = err::bad_file;
    else if (!code_in_range(file, a) || !code_in_range(file, b))
        n = err::bad_code;
    else if (!lib.g[file].grf)
        n = err::no_table;
    else if (!lib.g[file].grf[a] || !lib.g[file].grf[b])
        n = err::no_graphic;
    if (n != 0) {
        vm::e(n);
        return false;
    }
    *ga = graphic_of(lib.g[file].grf[a]);
    *gb = graphic_of(lib.g[file].grf[b]);
    return true;
}

// Draws a graphic onto the background as a sprite (the sprite drawer's errors).
void put_background(std::int32_t file, std::int32_t graph, std::int32_t x, std::int32_t y, std::int32_t angle,
                    std::int32_t size, std::int32_t flags, std::int32_t region) {
    std::uint8_t* bg = background();
    KeepTarget keep;
    R::put_sprite(file, graph, x, y, angle, size, flags, region, bg, bg ? plat.vga_an : 0, bg ? plat.vga_al : 0);
    if (bg) background_painted();
}

// Clears the background and puts graph with its top-left corner on the
// screen's. False when the lookup failed (the background is left alone).
bool put_screen(std::int32_t file, std::int32_t graph) {
    const Graphic g = get_graphic(file, graph);
    if (!g.record) return false;
    if (std::uint8_t* bg = background()) {
        std::memset(bg, 0, static_cast<std::size_t>(plat.vga_an) * static_cast<std::size_t>(plat.vga_al));
        background_painted();
    }
    put_background(file, graph, g.centre_x(), g.centre_y(), 0, 100, 0, 0);
    return true;
}

// Draws source into destination as a sprite at (x, y) of the destination,
// clipped to the whole destination.
void map_xput(std::int32_t file, std::int32_t dest, std::int32_t source, std::int32_t x, std::int32_t y,
              std::int32_t angle, std::int32_t size, std::int32_t flags) {
    const Graphic d = get_graphic(file, dest);
    if (!d.record) return;
    SourceCopy self;
    if (source == dest && !self.take(file, source, d)) return vm::e(err::no_memory);
    KeepTarget keep;
    R::put_sprite(file, source, x, y, angle, size, flags, -1, d.pixels, d.width, d.height);
}

// A double truncated toward zero, kept inside the 64-bit range.
i64 trunc64(double v) { return static_cast<i64>(std::clamp(v, -4.0e18, 4.0e18)); }

void save_image(bool pcx) {
    const std::int32_t* a = args(3);
    const std::int32_t name = a[2];
    const Graphic g = get_graphic(a[0], a[1]);
    if (!g.record) return result(3, 0);
    const std::int32_t limit = pcx ? max_pcx_side : max_map_side;
    if (g.width > limit || g.height > limit) return fail(3, err::no_memory, 0);
    formats::Bytes data;
    try {
        formats::Image img;
        img.width = g.width;
        img.height = g.height;
        img.pixels.assign(g.pixels, g.pixels + static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
        // The control points are not saved: a saved MAP has none.
        data = pcx ? formats::make_pcx(img, plat.paleta) : formats::make_map(img, plat.paleta);
    } catch (const std::bad_alloc&) {
        return fail(3, err::no_memory, 0);
    }
    const std::string path = save_file_path(arg_name(name));
    AtomicFile f;
    if (path.empty() || path.back() == '/' || !f.open(path)) {
        vm::e(err::cannot_create, cannot("create", path, path.empty() || path.back() == '/' ? EISDIR : errno));
        return result(3, 0);
    }
    if (!f.write(data.data(), data.size()) || !f.commit()) {
        vm::e(err::no_memory, cannot("write", path, errno));
        return result(3, 0);
    }
    result(3, 1);
    credit_load_time();
}

}  // namespace

void fn_xput() {
    const std::int32_t* a = args(8);
    put_background(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    result(8, a[0]);
}

void fn_put() {
    const std::int32_t* a = args(4);
    put_background(a[0], a[1], a[2], a[3], 0, 100, 0, 0);
    result(4, a[0]);
}

void fn_put_screen() {
    const std::int32_t* a = args(2);
    put_screen(a[0], a[1]);
    result(2, a[0]);
}

void fn_map_xput() {
    const std::int32_t* a = args(8);
    map_xput(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    result(8, a[0]);
}

void fn_map_put() {
    const std::int32_t* a = args(5);
    map_xput(a[0], a[1], a[2], a[3], a[4], 0, 100, 0);
    result(5, a[0]);
}

void fn_put_pixel() {
    const std::int32_t* a = args(3);
    const std::int32_t x = a[0], y = a[1];
    std::uint8_t* bg = background();
    if (bg && x >= 0 && x < plat.vga_an && y >= 0 && y < plat.vga_al) {
        bg[static_cast<std::size_t>(y) * static_cast<std::size_t>(plat.vga_an) + static_cast<std::size_t>(x)] =
            static_cast<std::uint8_t>(a[2]);
        background_painted();
    }
    result(3, x);
}

void fn_get_pixel() {
    const std::int32_t* a = args(2);
    const std::int32_t x = a[0], y = a[1];
    const std::uint8_t* bg = background();
    std::int32_t v = 0;
    if (bg && x >= 0 && x < plat.vga_an && y >= 0 && y < plat.vga_al)
        v = bg[static_cast<std::size_t>(y) * static_cast<std::size_t>(plat.vga_an) + static_cast<std::size_t>(x)];
    result(2, v);
}

void fn_map_put_pixel() {
    const std::int32_t* a = args(5);
    const std::int32_t x = a[2], y = a[3];
    const Graphic g = get_graphic(a[0], a[1]);
    if (g.record && x >= 0 && x < g.width && y >= 0 && y < g.height)
        g.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width) + static_cast<std::size_t>(x)] =
            static_cast<std::uint8_t>(a[4]);
    result(5, a[0]);
}

void fn_map_get_pixel() {
    const std::int32_t* a = args(4);
    const std::int32_t x = a[2], y = a[3];
    const Graphic g = get_graphic(a[0], a[1]);
    if (!g.record) return result(4, a[0]);
    std::int32_t v = 0;
    if (x >= 0 && x < g.width && y >= 0 && y < g.height)
        v = g.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width) + static_cast<std::size_t>(x)];
    result(4, v);
}

void fn_get_point() {
    const std::int32_t* a = args(5);
    const std::int32_t n = a[2], vx = a[3], vy = a[4];
    const Graphic g = get_graphic(a[0], a[1]);
    if (!g.record || n < 0 || n >= g.points) return result(5, 0);
    if (!data_range(vx, 1) || !data_range(vy, 1)) return fail(5, err::bad_address, 0);
    vm::vm.mem[vx] = g.point_x(n);
    vm::vm.mem[vy] = g.point_y(n);
    result(5, 0);
}

void fn_clear_screen() {
    if (std::uint8_t* bg = background()) {
        std::memset(bg, 0, static_cast<std::size_t>(plat.vga_an) * static_cast<std::size_t>(plat.vga_al));
        background_painted();
    }
    result(0, 0);
}

void fn_map_block_copy() {
    const std::int32_t* a = args(9);
    const std::int32_t file = a[0];
    const i64 dx = a[2], dy = a[3], sx = a[5], sy = a[6], w = a[7], h = a[8];
    Graphic d, s;
    if (!get_pair(file, a[1], a[4], &d, &s)) return result(9, file);
    // The box of the destination the copy may change.
    const i64 left = std::max<i64>(0, dx), top = std::max<i64>(0, dy);
    const i64 right = std::min<i64>(dx + w, d.width), bottom = std::min<i64>(dy + h, d.height);
    if (left >= right || top >= bottom) return result(9, file);
    // A graphic copied onto itself is read as it was before the copy.
    std::vector<std::uint8_t> own;
    const std::uint8_t* pixels = s.pixels;
    if (s.record == d.record) {
        try {
            own.assign(s.pixels, s.pixels + static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height));
        } catch (const std::bad_alloc&) {
            return fail(9, err::no_memory, file);
        }
        pixels = own.data();
    }
    KeepTarget keep;
    R::Canvas& c = R::ren.c;
    c.copia = d.pixels;
    c.vga_an = d.width;
    c.vga_al = d.height;
    c.clipx0 = static_cast<std::int32_t>(left);
    c.clipy0 = static_cast<std::int32_t>(top);
    c.clipx1 = static_cast<std::int32_t>(right);
    c.clipy1 = static_cast<std::int32_t>(bottom);
    // The whole source, placed so that (sx, sy) lands on (dx, dy), seen through the box.
    const i64 x = dx - sx, y = dy - sy;
    if (x >= left && y >= top && x + s.width <= right && y + s.height <= bottom)
        R::sp_normal(pixels, x, y, s.width, s.height, 0);
    else if (x < right && y < bottom && x + s.width > left && y + s.height > top)
        R::sp_cortado(pixels, x, y, s.width, s.height, 0);
    result(9, file);
}

void fn_get_real_point() {
    const std::int32_t* a = args(3);
    const std::int32_t n = a[0], vx = a[1], vy = a[2];
    const std::int32_t id = vm::vm.id;
    if (!vm::in_process_area(id) || !vm::valid_range(id, L::resolution + 1)) return result(3, n);
    const std::int32_t* b = &vm::vm.mem[id];
    const Graphic g = get_graphic(b[L::file], b[L::graph]);
    if (!g.record) return result(3, n);
    if (n < 0 || n >= g.points) return fail(3, err::bad_point, n);
    if (!data_range(vx, 1) || !data_range(vy, 1)) return fail(3, err::bad_address, n);

    const std::int32_t res = b[L::resolution], angle = b[L::angle], size = b[L::size], flags = b[L::flags];
    i64 x = b[L::x], y = b[L::y];
    if (res > 0) {
        x /= res;
        y /= res;
    }
    // The centre the sprite drawer places the graphic by.
    const i64 px = g.point_x(n), py = g.point_y(n), cx = g.centre_x(), cy = g.centre_y();
    const bool mirror_x = flags & 1, mirror_y = flags & 2;
    if (angle == 0) {
        const i64 ox = mirror_x ? cx - px : px - cx, oy = mirror_y ? cy - py : py - cy;
        if (size == 100) {
            x += ox;
            y += oy;
        } else {
            x += ox * size / 100;
            y += oy * size / 100;
        }
    } else {
        const i64 dx = px - cx, dy = py - cy;
        if (dx != 0 || dy != 0) {
            // Single precision where the drawer's corner geometry uses it, so
            // the point lands where the rotated sprite shows it.
            float dir;
            if (dx == 0)
                dir = dy <= 0 ? 1.5708f : -1.5708f;
            else
                dir = static_cast<float>(std::atan2(static_cast<double>(-dy), static_cast<double>(dx)));
            dir = static_cast<float>(dir + angle / 57295.77951);
            const float dist = static_cast<float>(size * std::sqrt(static_cast<double>(dx * dx + dy * dy)) / 100);
            const double ox = std::cos(static_cast<double>(dir)) * dist;
            const double oy = std::sin(static_cast<double>(dir)) * dist;
            x = trunc64(static_cast<double>(x) + (mirror_x ? -ox : ox));
            y = trunc64(static_cast<double>(y) + (mirror_y ? oy : -oy));
        }
    }
    // Values past the 32-bit range wrap, as the program's own arithmetic does.
    const std::uint64_t scale = res > 0 ? static_cast<std::uint64_t>(res) : 1;
    vm::vm.mem[vx] = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(x) * scale));
    vm::vm.mem[vy] = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(y) * scale));
    result(3, n);
}

void fn_convert_palette() {
    const std::int32_t* a = args(3);
    const std::int32_t file = a[0], table = a[2];
    if (!data_range(table, 256)) return fail(3, err::bad_address, file);
    const Graphic g = get_graphic(file, a[1]);
    if (!g.record) return result(3, file);
    std::uint8_t map[256];
    for (int i = 0; i < 256; i++) map[i] = static_cast<std::uint8_t>(vm::vm.mem[table + i]);
    std::uint8_t* p = g.pixels;
    const std::size_t n = static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height);
    for (std::size_t i = 0; i < n; i++) p[i] = map[p[i]];
    result(3, file);
}

void fn_screen_copy() {
    const std::int32_t* a = args(7);
    const std::int32_t region = a[0];
    if (static_cast<std::uint32_t>(region) >= R::max_regions) return fail(7, err::bad_region, region);
    const Graphic g = get_graphic(a[1], a[2]);
    if (!g.record) return result(7, region);
    const i64 x = std::max(0, a[3]), y = std::max(0, a[4]);
    const i64 w = std::min<i64>(a[5], g.width - x), h = std::min<i64>(a[6], g.height - y);
    const R::Region& r = R::ren.region[region];
    const i64 rw = static_cast<i64>(r.x1) - r.x0, rh = static_cast<i64>(r.y1) - r.y0;
    if (w <= 0 || h <= 0 || rw <= 0 || rh <= 0) return result(7, region);
    // Steps through the region in 8.8 fixed point.
    const i64 step_x = rw * 256 / w, step_y = rh * 256 / h;
    const i64 an = plat.vga_an, al = plat.vga_al;
    const bool frame = an > 0 && al > 0 && plat.copia.size() >= static_cast<std::size_t>(an * al);
    const std::uint8_t* src = plat.copia.data();
    for (i64 row = 0, sy = 0; row < h; row++, sy += step_y) {
        std::uint8_t* d = g.pixels + (y + row) * g.width + x;
        const i64 fy = r.y0 + (sy >> 8);
        for (i64 col = 0, sx = 0; col < w; col++, sx += step_x) {
            const i64 fx = r.x0 + (sx >> 8);
            // A region left larger than a smaller screen mode: what lies off screen is not copied.
            if (frame && fx >= 0 && fx < an && fy >= 0 && fy < al) d[col] = src[fy * an + fx];
        }
    }
    result(7, region);
}

void fn_save_pcx() { save_image(true); }

void fn_save_map() { save_image(false); }

void fn_load_screen() {
    fn_load_map_pcx();  // leaves the new code, or 0, in place of the name
    const std::int32_t code = vm::vm.pila[vm::vm.sp];
    if (code == 0) return result(1, 0);
    put_screen(0, code);
    if (code_in_range(0, code) && lib.file0_table[code]) {
        free_map_block(lib.file0_table[code]);
        lib.file0_table[code] = nullptr;
    }
    result(1, 0);
}

}  // namespace kemdx::render2d
