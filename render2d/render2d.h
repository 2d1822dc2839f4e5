// The 2D layers as the frame cycle sees them: windows, texts, drawings, sprites, pointer.
#pragma once
#include <cstdint>

namespace kemdx::render2d {

inline constexpr int max_windows = 10;  // scroll and mode-7 windows each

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

extern Layers layers;

void reset();
void pinta_sprite();          // draws process vm.id into the frame
void draw_scroll(int n);      // scroll window n (one or two planes)
void pinta_m7(int n);
bool any_text();
void pinta_textos(int n);
void register_text_boxes();   // drawn text boxes for the next frame's restore
bool any_drawing();
void pinta_drawings();
void draw_pointer();          // the mouse pointer; sets x0s..y1s

}  // namespace kemdx::render2d
