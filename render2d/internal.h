// What the files of the 2D layer share: placement by the centre, the
// direction tables, the render target, the binders of the runtime functions.
#pragma once
#include <cstdint>

#include "library/library.h"
#include "render2d/render2d.h"
#include "render2d/walk.h"

namespace kemdx::render2d {

struct Centre {
    std::int32_t x, y;
};
// Control point 0, or the middle when there is none or its x is -1.
Centre centre_of(const library::Graphic& g);

std::int32_t clamp32(std::int64_t v);
walk::Target target();                 // ren.c as a walk target, clip cut to the buffer
void set_box(const walk::Box& b);
void screen_target();                  // ren.c's buffer = the frame being composed
void set_clip(const Region& r);
Region scroll_clip(int n);             // screen rectangle of scroll window n

// Draws g with its centre on (px, py) by the rules the frame uses: rotated,
// unscaled (whole or cut) or scaled; sets the footprint box.
void place(const library::Graphic& g, std::int64_t px, std::int64_t py, std::int32_t angle, std::int32_t size,
           std::int32_t flags, bool rotate);

// The graphic a direction table picks for process block b (angle_table > 0).
// Stores the flags back; with write_back also the normalised angle and the graph.
// False when the table is not usable.
bool direction_graphic(std::int32_t* b, bool write_back, std::int32_t* graph, std::int32_t* flags);

// True when p names a live process block.
bool is_process(std::int32_t p);

}  // namespace kemdx::render2d
