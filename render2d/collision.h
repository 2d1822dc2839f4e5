// A process's graphic as collision and out_region see it: the graphic, where
// it lies and its footprint box.
#pragma once
#include <cstdint>

#include "library/library.h"
#include "render2d/walk.h"

namespace kemdx::render2d {

struct Placed {
    library::Graphic g;
    std::int32_t file = 0, graph = 0, flags = 0, angle = 0, size = 100;
    std::int64_t x = 0, y = 0;      // position (after resolution)
    std::int32_t cx = 0, cy = 0;    // centre
    bool rotated = false;
    walk::Quad quad{};              // corners when rotated
    walk::Box box;                  // footprint, inclusive, at least one pixel
};

// The graphic of process p (direction tables, resolution, centre, footprint).
// With raise, lookup failures raise 109/110/111/121. False when there is none.
bool process_graphic(std::int32_t p, bool raise, Placed* out);
void shift(Placed& pl, std::int64_t dx, std::int64_t dy);
// The first running scroll window that shows process p, or -1.
int first_window_showing(std::int32_t p);
// From window coordinates to the screen.
void to_screen(Placed& pl, int window);

}  // namespace kemdx::render2d
