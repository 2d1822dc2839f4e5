// The state of the 2D layers and its start: windows, regions, drawings, canvas.
#include "platform/platform.h"
#include "render2d/render2d.h"
#include "render2d/scroll.h"

namespace kemdx::render2d {

Layers layers;
Renderer ren;
Hooks hooks;

void reset_region0(int w, int h) { ren.region[0] = Region{0, w, 0, h}; }

void reset() {
    layers = Layers{};
    ren.c = Canvas{};
    for (Region& r : ren.region) r = Region{0, platform::plat.vga_an, 0, platform::plat.vga_al};
    for (Drawing& d : ren.drawing) d = Drawing{};
    ren.color = 0;
    ren.line_fx = 15;
    ren.snum = 0;
    reset_windows();
}

}  // namespace kemdx::render2d
