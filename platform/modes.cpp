// Changing the screen size: new buffers, the window resized, a fade to black and back in.
#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace kemdx::platform {

bool change_screen(int w, int h) {
    if (w < 1 || h < 1 || w > max_screen_side || h > max_screen_side) return false;
    plat.vvga_an = w;
    plat.vvga_al = h;
    fade_to_black(8);
    if (!alloc_screens(w, h)) {
        // The old screen stays; let it fade back in.
        plat.vvga_an = plat.vga_an;
        plat.vvga_al = plat.vga_al;
    } else {
        svmode();
    }
    plat.dacout_speed = 0;
    set_dac();
    // Fade the new screen in over the next frames.
    plat.dacout_r = plat.dacout_g = plat.dacout_b = 0;
    plat.dacout_speed = 8;
    return plat.vga_an == w && plat.vga_al == h;
}

}  // namespace kemdx::platform
