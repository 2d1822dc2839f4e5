// Screen modes and the frame rate a program asks for, and the binding of the
// platform's runtime functions.
#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "render2d/render2d.h"
#include "vm/functions.h"
#include "vm/vm.h"

namespace kemdx::platform {

ModeHooks mode_hooks;

namespace {

struct Mode {
    std::int32_t w, h, code;
};

// The modes offered to programs, in the order of width * 10000 + height.
constexpr Mode offered_modes[] = {
    {320, 200, 320200}, {320, 240, 320240}, {320, 400, 320400},
    {360, 240, 360240}, {360, 360, 360360}, {376, 282, 376282},
};
constexpr int mode_list_words = 96;

}  // namespace

void detectar_vesa() {
    std::int32_t* mem = vm::vm.mem;
    std::memset(&mem[mm::video_modes], 0, mode_list_words * sizeof(std::int32_t));
    int n = 0;
    for (const Mode& m : offered_modes) {
        mem[mm::video_modes + 3 * n] = m.w;
        mem[mm::video_modes + 3 * n + 1] = m.h;
        mem[mm::video_modes + 3 * n + 2] = m.code;
        n++;
    }
    mem[mm::num_video_modes] = n;
}

bool change_mode(int w, int h) {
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
    for (int i = 0; i < render2d::max_windows; i++) {
        if (render2d::layers.iscroll[i].active) {
            if (mode_hooks.stop_scroll) mode_hooks.stop_scroll(i);
            render2d::layers.iscroll[i].active = 0;
        }
        if (render2d::layers.im7[i].active) {
            if (mode_hooks.stop_mode7) mode_hooks.stop_mode7(i);
            render2d::layers.im7[i].active = 0;
        }
    }
    if (mode_hooks.reset_region0) mode_hooks.reset_region0(plat.vga_an, plat.vga_al);
    // Fade the new screen in over the next frames.
    plat.dacout_r = plat.dacout_g = plat.dacout_b = 0;
    plat.dacout_speed = 8;
    if (vm::vm.mem && (plat.now_dacout_r || plat.now_dacout_g || plat.now_dacout_b))
        vm::vm.mem[mm::fading] = 1;
    return plat.vga_an == w && plat.vga_al == h;
}

int set_fps_values(int fps, int max_skip) {
    vm::vm.max_saltos = std::clamp(max_skip, 0, 10);
    fps = std::clamp(fps, 4, 100);
    vm::vm.dfps = fps;
    vm::vm.ireloj = 100.0 / fps;
    return fps;
}

namespace {

void fn_set_mode() {
    std::int32_t mode = vm::args(1)[0];
    std::int32_t w = mode / 1000, h = mode % 1000;
    std::int32_t* mem = vm::vm.mem;
    int count = std::clamp(mem[mm::num_video_modes], 0, mode_list_words / 3);
    for (int i = 0; i < count; i++)
        if (mem[mm::video_modes + 3 * i + 2] == mode) {
            w = mem[mm::video_modes + 3 * i];
            h = mem[mm::video_modes + 3 * i + 1];
            break;
        }
    if (!change_mode(w, h)) vm::e(error_bad_mode);
    vm::result(1, 0);
}

void fn_set_fps() {
    std::int32_t* a = vm::args(2);
    int r = set_fps_values(a[0], a[1]);
    vm::result(2, r);
}

}  // namespace

void bind_input_functions();

void bind_functions() {
    bind_input_functions();
    vm::bind_routine(vm::fn_set_mode, fn_set_mode);
    vm::bind_routine(vm::fn_set_fps, fn_set_fps);
}

}  // namespace kemdx::platform
