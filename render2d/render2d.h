// The 2D layers as the frame cycle sees them (windows, texts, drawings,
// sprites, pointer) and the drawing state behind them: the render target and
// its clip, the footprint box, the regions, the primitive drawings.
#pragma once
#include <cstdint>

#include "vm/errors.h"

namespace kemdx::render2d {

inline constexpr int max_windows = 10;  // scroll and mode-7 windows each
inline constexpr int max_regions = 32;
inline constexpr int max_drawings = 16384;

// Run-time record of a scroll or mode-7 window.
struct Window {
    std::int32_t active = 0;
    std::int32_t drawn = 0;
    std::int32_t x = 0, y = 0, an = 0, al = 0;  // screen rectangle
    std::int32_t type = 1;                      // scroll: 1 one plane, 2 two planes
};

struct Layers {
    Window iscroll[max_windows];
    Window im7[max_windows];
    std::int32_t x0s = 0, y0s = 0, x1s = -1, y1s = 0;  // pointer box drawn this frame
};

// A clip rectangle or region: x1 and y1 exclusive.
struct Region {
    std::int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

// One primitive drawing; type 0 marks a free entry.
struct Drawing {
    std::int32_t type = 0, colour = 0, opacity = 0, region = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// What the low-level drawers write to and where they may write.
struct Canvas {
    std::uint8_t* copia = nullptr;    // destination, vga_an bytes per row
    std::int32_t vga_an = 0, vga_al = 0;
    std::int32_t clipx0 = 0, clipy0 = 0, clipx1 = 0, clipy1 = 0;
    std::int32_t x0s = 0, y0s = 0, x1s = -1, y1s = 0;  // footprint of the last graphic placed (inclusive)
};

struct Renderer {
    Canvas c;
    Region region[max_regions];
    Drawing drawing[max_drawings];
    std::uint8_t color = 0;      // colour and opacity of the primitive being drawn
    std::int32_t line_fx = 15;
    std::int32_t snum = 0;       // scroll window being painted (coord_type 1 processes)
};

extern Layers layers;
extern Renderer ren;

void reset();                 // layers, regions (whole screen), drawings, canvas
void reset_region0(int w, int h);

// --- the frame cycle's hooks ---
void pinta_sprite();          // draws process vm.id into the frame
void draw_scroll(int n);      // scroll window n (one or two planes)
void pinta_m7(int n);
bool any_text();
void pinta_textos(int n);
void register_text_boxes();   // drawn text boxes for the next frame's restore
bool any_drawing();
void pinta_drawings();
void draw_pointer();          // the mouse pointer; sets layers.x0s..y1s

// --- sprites (sprite.cpp) ---
// The low-level drawers write into ren.c.copia inside the clip rectangle.
// Flags: 1 mirror left-right, 2 mirror top-bottom, 4 translucent.
void sp_normal(const std::uint8_t* pixels, std::int64_t x, std::int64_t y, std::int32_t w, std::int32_t h,
               std::int32_t flags);
void sp_cortado(const std::uint8_t* pixels, std::int64_t x, std::int64_t y, std::int32_t w, std::int32_t h,
                std::int32_t flags);
void sp_escalado(const std::uint8_t* pixels, std::int64_t x, std::int64_t y, std::int32_t w, std::int32_t h,
                 std::int32_t cx, std::int32_t cy, std::int32_t size, std::int32_t flags);
void sp_rotado(const std::uint8_t* pixels, std::int64_t x, std::int64_t y, std::int32_t w, std::int32_t h,
               std::int32_t cx, std::int32_t cy, std::int32_t angle, std::int32_t size, std::int32_t flags);
// One span of len + 1 pixels sampled from texture point (ua, va) to (ub, vb)
// (16.16); the clipped forms start skip steps in and draw count + 1 pixels.
void sp_scan(std::uint8_t* dest, std::int64_t len, const std::uint8_t* pixels, std::int32_t w, std::int32_t h,
             std::int64_t ua, std::int64_t va, std::int64_t ub, std::int64_t vb);
void sp_scang(std::uint8_t* dest, std::int64_t len, const std::uint8_t* pixels, std::int32_t w, std::int32_t h,
              std::int64_t ua, std::int64_t va, std::int64_t ub, std::int64_t vb);
void sp_scanc(std::uint8_t* dest, std::int64_t len, std::int64_t count, std::int64_t skip,
              const std::uint8_t* pixels, std::int32_t w, std::int32_t h, std::int64_t ua, std::int64_t va,
              std::int64_t ub, std::int64_t vb);
void sp_scancg(std::uint8_t* dest, std::int64_t len, std::int64_t count, std::int64_t skip,
               const std::uint8_t* pixels, std::int32_t w, std::int32_t h, std::int64_t ua, std::int64_t va,
               std::int64_t ub, std::int64_t vb);

// Draws a graphic into any buffer of bw x bh bytes; errors 109, 110, 111, 121.
void put_sprite(std::int32_t file, std::int32_t graph, std::int32_t x, std::int32_t y, std::int32_t angle,
                std::int32_t size, std::int32_t flags, std::int32_t region, std::uint8_t* buffer,
                std::int32_t bw, std::int32_t bh);
void save_region();           // the clipped footprint into the box of process vm.ide

// --- texts and primitives (text_draw.cpp, primitives.cpp) ---
void texn(const std::uint8_t* pixels, std::int64_t x, std::int64_t y, std::int32_t w, std::int32_t h);
void texc(const std::uint8_t* pixels, std::int64_t x, std::int64_t y, std::int32_t w, std::int32_t h);
void line_pixel(std::int64_t x, std::int64_t y);
void line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1);
void caja(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h);
void caja_rellena(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h);
void circulo(bool filled, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1);

// --- geometry (geometry.cpp) ---
std::int32_t get_distx(std::int32_t angle, std::int32_t dist);
std::int32_t get_disty(std::int32_t angle, std::int32_t dist);
std::int32_t near_angle(std::int32_t a, std::int32_t target, std::int32_t step);

// Runtime functions (drawings, collision, regions, geometry); runtime/bindings.cpp puts them in the function table.
void fn_draw();
void fn_delete_draw();
void fn_move_draw();
void fn_collision();
void fn_out_region();
void fn_define_region();
void fn_graphic_info();
void fn_get_distx();
void fn_get_disty();
void fn_get_angle();
void fn_get_dist();
void fn_advance();
void fn_x_advance();
void fn_near_angle();

}  // namespace kemdx::render2d
