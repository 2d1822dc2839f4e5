// Sprite drawing: the four drawers and the span drawers over the shared walks,
// placement by the centre, processes with their direction tables, regions and
// resolution, drawing into any buffer, and the screen box of a process.
#include <algorithm>
#include <climits>

#include "library/library.h"
#include "platform/platform.h"
#include "render2d/render2d.h"
#include "render2d/internal.h"
#include "render2d/walk.h"
#include "vm/vm.h"

namespace kemdx::render2d {

namespace L = mm::loc;
using walk::i64;

// Saturates a 64-bit position into the int32 range, e.g. 3000000000 becomes INT32_MAX, so far-off
// footprints still fit the canvas fields.
std::int32_t clamp32(i64 v) { return static_cast<std::int32_t>(std::clamp<i64>(v, INT32_MIN, INT32_MAX)); }

// Builds the walk target from the canvas, with the clip bounds x1 and y1 exclusive.
walk::Target target() {
    // The clip never reaches past the buffer, whatever a region says.
    const Canvas& c = ren.c;
    walk::Target t;
    t.buf = c.copia;
    t.pitch = c.vga_an;
    t.cx0 = std::max(0, c.clipx0);
    t.cy0 = std::max(0, c.clipy0);
    t.cx1 = std::min(c.vga_an, c.clipx1);
    t.cy1 = std::min(c.vga_al, c.clipy1);
    // With no buffer, the right and bottom bounds drop to 0 while the left and top stay at 0 or
    // above, so every walk finds no columns or rows and writes nothing.
    if (!c.copia) t.cx1 = t.cy1 = 0;
    return t;
}

// Records the last footprint, inclusive on all sides, in the canvas; save_region and draw_pointer
// read it back after a draw.
void set_box(const walk::Box& b) {
    ren.c.x0s = clamp32(b.x0);
    ren.c.y0s = clamp32(b.y0);
    ren.c.x1s = clamp32(b.x1);
    ren.c.y1s = clamp32(b.y1);
}

void screen_target() {
    ren.c.copia = platform::plat.copia.data();
    ren.c.vga_an = platform::plat.vga_an;
    ren.c.vga_al = platform::plat.vga_al;
    // A frame vector smaller than width times height (a negative height counting as 0) leaves the
    // canvas with no buffer, which target turns into an empty clip.
    if (platform::plat.copia.size() < static_cast<std::size_t>(ren.c.vga_an) * static_cast<std::size_t>(std::max(0, ren.c.vga_al)))
        ren.c.copia = nullptr;
}

void set_clip(const Region& r) {
    ren.c.clipx0 = r.x0;
    ren.c.clipx1 = r.x1;
    ren.c.clipy0 = r.y0;
    ren.c.clipy1 = r.y1;
}

Centre centre_of(const library::Graphic& g) { return {g.centre_x(), g.centre_y()}; }

namespace {

// Bit 4 of the flags picks drawing through the platform's ghost table (ghost[s * 256 + d] for
// every pixel, colour 0 included); otherwise colour 0 is left out. The other bits reach the walks
// unchanged.
template <class F>
void with_op(std::int32_t flags, F&& f) {
    if (flags & 4) {
        walk::Draw<true> op{platform::ghost()};
        f(op);
    } else {
        walk::Draw<false> op;
        f(op);
    }
}

template <class Op>
void spans(Op& op, std::uint8_t* dest, i64 len, i64 count, i64 skip, const std::uint8_t* pixels, std::int32_t w,
           std::int32_t h, i64 ua, i64 va, i64 ub, i64 vb) {
    // W and H are the graphic's size in 16.16, the bounds span checks its samples against.
    const walk::Texture tx{pixels, w, h, static_cast<i64>(w) * 65536, static_cast<i64>(h) * 65536};
    walk::span(op, dest, len, count, skip, tx, ua, va, ub, vb);
}

}  // namespace

void sp_normal(const std::uint8_t* pixels, i64 x, i64 y, std::int32_t w, std::int32_t h, std::int32_t flags) {
    // Cut like sp_cortado: a caller's promise that it fits is not trusted.
    sp_cortado(pixels, x, y, w, h, flags);
}

void sp_cortado(const std::uint8_t* pixels, i64 x, i64 y, std::int32_t w, std::int32_t h, std::int32_t flags) {
    // Bits 1 and 2 of the flags mirror the whole graphic horizontally and vertically, not only the
    // part inside the clip.
    with_op(flags, [&](auto& op) { walk::normal(op, target(), pixels, x, y, w, h, flags); });
}

void sp_escalado(const std::uint8_t* pixels, i64 x, i64 y, std::int32_t w, std::int32_t h, std::int32_t cx,
                 std::int32_t cy, std::int32_t size, std::int32_t flags) {
    walk::Box b;
    // The footprint comes from scaled_box and is recorded even when nothing lands in the clip,
    // e.g. a 10x10 graphic with centre (5, 5) at size 50 placed at (100, 100) gives x0 = 100 - 250
    // / 100 = 98 and x1 = 98 + 500 / 100 - 1 = 102.
    with_op(flags, [&](auto& op) { walk::scaled(op, target(), pixels, x, y, w, h, cx, cy, size, flags, &b); });
    set_box(b);
}

void sp_rotado(const std::uint8_t* pixels, i64 x, i64 y, std::int32_t w, std::int32_t h, std::int32_t cx,
               std::int32_t cy, std::int32_t angle, std::int32_t size, std::int32_t flags) {
    walk::Quad q = walk::rotated_corners(x, y, w, h, cx, cy, angle, size, flags);
    // The box is taken from the corners before drawing, so it is set whatever the clip lets
    // through.
    set_box(walk::quad_box(q));
    with_op(flags, [&](auto& op) { walk::quad(op, target(), q, pixels, w, h, flags); });
}

void sp_scan(std::uint8_t* dest, i64 len, const std::uint8_t* pixels, std::int32_t w, std::int32_t h, i64 ua, i64 va,
             i64 ub, i64 vb) {
    walk::Draw<false> op;
    // count equal to len and no skip: the span covers len + 1 pixels from (ua, va) to (ub, vb),
    // texture points in 16.16.
    spans(op, dest, len, len, 0, pixels, w, h, ua, va, ub, vb);
}

void sp_scang(std::uint8_t* dest, i64 len, const std::uint8_t* pixels, std::int32_t w, std::int32_t h, i64 ua,
              i64 va, i64 ub, i64 vb) {
    walk::Draw<true> op{platform::ghost()};
    spans(op, dest, len, len, 0, pixels, w, h, ua, va, ub, vb);
}

void sp_scanc(std::uint8_t* dest, i64 len, i64 count, i64 skip, const std::uint8_t* pixels, std::int32_t w,
              std::int32_t h, i64 ua, i64 va, i64 ub, i64 vb) {
    walk::Draw<false> op;
    // The caller's count and skip choose the clipped part: count + 1 pixels starting skip steps
    // along the full span.
    spans(op, dest, len, count, skip, pixels, w, h, ua, va, ub, vb);
}

void sp_scancg(std::uint8_t* dest, i64 len, i64 count, i64 skip, const std::uint8_t* pixels, std::int32_t w,
               std::int32_t h, i64 ua, i64 va, i64 ub, i64 vb) {
    walk::Draw<true> op{platform::ghost()};
    spans(op, dest, len, count, skip, pixels, w, h, ua, va, ub, vb);
}

// Draws g so that its centre lands on (px, py) and always leaves its footprint in the canvas box.
void place(const library::Graphic& g, i64 px, i64 py, std::int32_t angle, std::int32_t size, std::int32_t flags,
           bool rotate) {
    const std::int32_t w = g.width, h = g.height;
    if (w <= 0 || h <= 0 || !g.pixels) {
        // An empty or pixel-less graphic leaves a box with x0 greater than x1, which save_region
        // and draw_pointer treat as nothing drawn.
        set_box(walk::Box{px, py, px - 1, py - 1});
        return;
    }
    const Centre c = centre_of(g);
    if (rotate) {
        sp_rotado(g.pixels, px, py, w, h, c.x, c.y, angle, size, flags);
    } else if (size == 100) {
        // A mirrored centre is measured from the other edge, e.g. w = 10, centre x 2 with bit 1
        // set moves px left by 10 - 1 - 2 = 7.
        px -= (flags & 1) ? w - 1 - c.x : c.x;
        py -= (flags & 2) ? h - 1 - c.y : c.y;
        const Canvas& k = ren.c;
        // Nothing is drawn unless the graphic overlaps the clip; the box below is recorded either
        // way.
        if (px < k.clipx1 && py < k.clipy1 && px + w > k.clipx0 && py + h > k.clipy0) {
            if (px >= k.clipx0 && px + w <= k.clipx1 && py >= k.clipy0 && py + h <= k.clipy1)
                sp_normal(g.pixels, px, py, w, h, flags);
            else
                sp_cortado(g.pixels, px, py, w, h, flags);
        }
        set_box(walk::Box{px, py, px + w - 1, py + h - 1});
    } else {
        // Any size other than 100 takes the scaled path, which places by the centre itself.
        sp_escalado(g.pixels, px, py, w, h, c.x, c.y, size, flags);
    }
}

// Picks the graphic for a process from its direction table: the word at the table address holds a
// count n from 1 to 256, followed by n graphic codes. Returns false, changing nothing, when the
// address, the count or the table's range is not valid.
bool direction_graphic(std::int32_t* b, bool write_back, std::int32_t* graph, std::int32_t* flags) {
    std::int32_t* mem = vm::vm.mem;
    const std::int32_t table = b[L::angle_table];
    if (!vm::valid_addr(table)) return false;
    const std::int32_t n = mem[table];
    if (n < 1 || n > 256 || !vm::valid_range(table, static_cast<i64>(n) + 1)) return false;
    // Angles are reduced to 0 .. 359999, negative ones wrapped, e.g. -1000 becomes 359000.
    std::int32_t angle = b[L::angle] % 360000;
    if (angle < 0) angle += 360000;
    if (write_back) b[L::angle] = angle;
    *flags = b[L::flags] & 254;
    // Each direction owns a sector centred on it: adding half a sector rounds to the nearest, e.g.
    // n = 4 gives 45000, so angle 40000 yields 85000 * 4 / 360000 = 0 and 50000 yields 1; 350000
    // yields 4, wrapped to 0 below.
    i64 index = (360000 / (2 * n) + static_cast<i64>(angle)) * n / 360000;
    if (index >= n) index = 0;
    i64 code = mem[table + 1 + index];
    // A negative code names graphic -code drawn mirrored; the code is 64-bit so that negating
    // INT32_MIN cannot overflow.
    if (code < 0) {
        code = -code;
        *flags |= 1;
    }
    *graph = clamp32(code);
    // The flags are stored back into the process even without write_back.
    b[L::flags] = *flags;
    if (write_back) b[L::graph] = *graph;
    return true;
}

Region scroll_clip(int n) {
    const Window& s = layers.iscroll[n];
    // The window's screen rectangle, right and bottom exclusive.
    return Region{s.x, s.x + s.an, s.y, s.y + s.al};
}

// Draws the current process: ide is set to the same record so save_region writes its box there.
void pinta_sprite() {
    std::int32_t* b = &vm::vm.mem[vm::vm.id];
    vm::vm.ide = vm::vm.id;
    const std::int32_t file = b[L::file];
    if (file < 0 || file >= library::max_files) return;
    std::int32_t graph = b[L::graph], flags = b[L::flags];
    // With a direction table, an invalid table skips the draw; a valid one also writes the
    // normalised angle and the chosen graphic back into the process.
    if (b[L::angle_table] > 0 && !direction_graphic(b, true, &graph, &flags)) return;
    const library::Graphic g = library::find_graphic(file, graph);
    if (!g.record) return;

    screen_target();
    const bool in_scroll = b[L::coord_type] == 1 && ren.snum >= 0 && ren.snum < max_windows &&
                           layers.iscroll[ren.snum].active;
    // A process in the active scroll window is clipped to that window, else to its region when the
    // index is in range (the unsigned cast rejects negatives), else to the whole screen.
    if (in_scroll)
        set_clip(scroll_clip(ren.snum));
    else if (static_cast<std::uint32_t>(b[L::region]) < max_regions)
        set_clip(ren.region[b[L::region]]);
    else
        set_clip(Region{0, ren.c.vga_an, 0, ren.c.vga_al});

    i64 px = b[L::x], py = b[L::y];
    // Positions are divided by a positive resolution, truncating toward zero, e.g. x = 1234 with
    // resolution 10 gives 123.
    if (b[L::resolution] > 0) {
        px /= b[L::resolution];
        py /= b[L::resolution];
    }
    if (b[L::coord_type] == 1 && in_scroll) {
        // Scroll coordinates become screen ones: the scroll's position (words 6 and 7 of its
        // record) is taken off and the window's screen origin added.
        const std::int32_t* rec = &vm::vm.mem[mm::scroll + 10 * ren.snum];
        px = px - rec[6] + layers.iscroll[ren.snum].x;
        py = py - rec[7] + layers.iscroll[ren.snum].y;
    }
    // With a direction table the angle only chose the graphic, so no rotation.
    place(g, px, py, b[L::angle], b[L::size], flags, b[L::angle] != 0 && b[L::angle_table] <= 0);
    save_region();
}

// Stores the part of the last footprint within the clip bounds in the process's box, only for
// coord_type 0; an empty intersection leaves the old box in place.
void save_region() {
    std::int32_t* b = &vm::vm.mem[vm::vm.ide];
    if (b[L::coord_type] != 0) return;
    const Canvas& c = ren.c;
    const std::int32_t x0 = std::max(c.x0s, c.clipx0), x1 = std::min(c.x1s, c.clipx1);
    const std::int32_t y0 = std::max(c.y0s, c.clipy0), y1 = std::min(c.y1s, c.clipy1);
    if (x0 <= x1 && y0 <= y1) {
        b[L::box_x0] = x0;
        b[L::box_y0] = y0;
        b[L::box_x1] = x1;
        b[L::box_y1] = y1;
    }
}

// Draws a graphic into the caller's buffer of bw by bh bytes, reporting a bad file, code, missing
// table or graphic through vm::e.
void put_sprite(std::int32_t file, std::int32_t graph, std::int32_t x, std::int32_t y, std::int32_t angle,
                std::int32_t size, std::int32_t flags, std::int32_t region, std::uint8_t* buffer, std::int32_t bw,
                std::int32_t bh) {
    if (file < 0 || file >= library::max_files) return vm::e(err::bad_file);
    // File 0 has its own limit on graphic codes.
    const std::int32_t max_grf = file == 0 ? library::file0_codes : library::file_codes;
    if (graph < 1 || graph >= max_grf) return vm::e(err::bad_code);
    if (!library::lib.g[file].grf) return vm::e(err::no_table);
    Region clip{0, bw, 0, bh};
    if (static_cast<std::uint32_t>(region) < max_regions) {
        clip = ren.region[region];
        clip.x0 = std::max(clip.x0, 0);
        clip.x1 = std::min(clip.x1, bw);
        clip.y0 = std::max(clip.y0, 0);
        clip.y1 = std::min(clip.y1, bh);
        // A region wholly outside the buffer draws nothing and reports no error; an out-of-range
        // region (negatives included) clips to the whole buffer.
        if (clip.x0 >= bw || clip.x1 < 1 || clip.y0 >= bh || clip.y1 < 1) return;
    }
    const library::Graphic g = library::find_graphic(file, graph);
    if (!g.record) return vm::e(err::no_graphic);
    const Canvas saved = ren.c;
    ren.c.copia = buffer;
    ren.c.vga_an = bw;
    ren.c.vga_al = bh;
    set_clip(clip);
    place(g, x, y, angle, size, flags, angle != 0);
    // Only the buffer and its size are restored: the clip and the footprint box stay as the draw
    // left them, which draw_pointer reads.
    ren.c.copia = saved.copia;
    ren.c.vga_an = saved.vga_an;
    ren.c.vga_al = saved.vga_al;
}

// Draws the mouse graphic from its memory record onto the screen frame and keeps its on-screen box
// in layers for the next frame's restore.
void draw_pointer() {
    std::int32_t* m = &vm::vm.mem[mm::mouse];
    namespace MW = mm::mouse_w;
    // x1s of -1 stays in place whenever the pointer draws nothing.
    layers.x1s = -1;
    screen_target();
    if (!ren.c.copia) return;
    // put_sprite only writes the box when place runs, so INT32_MIN still here means an early
    // return.
    ren.c.x1s = INT32_MIN;
    put_sprite(m[MW::file], m[MW::graph], m[MW::x], m[MW::y], m[MW::angle], m[MW::size], m[MW::flags],
               m[MW::region], ren.c.copia, ren.c.vga_an, ren.c.vga_al);
    if (ren.c.x1s == INT32_MIN) return;  // nothing placed
    // Kept for the next frame's restore, which only needs the part on screen.
    const Canvas& c = ren.c;
    // Clamps to -1 .. hi, e.g. x0s = -50 becomes -1 and x1s = 700 on a 640-wide screen becomes
    // 640.
    auto cut = [](std::int32_t v, std::int32_t hi) { return std::clamp(v, -1, hi); };
    // An empty footprint, such as the one place leaves for an empty graphic, is not kept.
    if (c.x0s > c.x1s || c.y0s > c.y1s) return;
    layers.x0s = cut(c.x0s, c.vga_an);
    layers.y0s = cut(c.y0s, c.vga_al);
    layers.x1s = cut(c.x1s, c.vga_an);
    layers.y1s = cut(c.y1s, c.vga_al);
}

}  // namespace kemdx::render2d
