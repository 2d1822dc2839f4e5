// Screen modes and the frame rate a program asks for: the mode list published
// in `mem`, `set_mode` and `set_fps`.
#include "runtime/modes.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "render2d/render2d.h"
#include "render2d/scroll.h"
#include "vm/errors.h"
#include "vm/functions.h"
#include "vm/vm.h"

namespace kemdx::runtime {

namespace {

// One offered mode; code is width * 1000 + height, so 320 x 240 is 320240, which fn_set_mode
// splits back with / 1000 and % 1000.
struct Mode {
    std::int32_t w, h, code;
};

// The modes offered to programs, in the order of width * 10000 + height.
constexpr Mode offered_modes[] = {
    {320, 200, 320200}, {320, 240, 320240}, {320, 400, 320400},
    {360, 240, 360240}, {360, 360, 360360}, {376, 282, 376282},
};
// Room for 32 triples of width, height and code; the table above fills six of them.
constexpr int mode_list_words = 96;  // the size of the video_modes block

}  // namespace

// Clears the whole block so words past the last mode read zero, then writes each mode as a triple
// at video_modes + 3 * n and stores the count.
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
    // A refused size returns here, before the screen or any window is touched.
    if (w < 1 || h < 1 || w > platform::max_screen_side || h > platform::max_screen_side) return false;
    // The windows below are closed whether or not the platform took the size; ok only decides the
    // return value.
    bool ok = platform::change_screen(w, h);
    // Windows were laid out for the old size: a new mode closes them all.
    for (int i = 0; i < render2d::max_windows; i++) {
        if (render2d::layers.iscroll[i].active) {
            render2d::stop_scroll(i);
            render2d::layers.iscroll[i].active = 0;
        }
        if (render2d::layers.im7[i].active) {
            render2d::stop_mode7(i);
            render2d::layers.im7[i].active = 0;
        }
    }
    render2d::reset_region0(platform::plat.vga_an, platform::plat.vga_al);
    // mem may be null here, so the fading word is written only once it exists.
    if (vm::vm.mem && platform::fading_in()) vm::vm.mem[mm::fading] = 1;
    return ok;
}

int set_fps_values(int fps, int max_skip) {
    vm::vm.max_saltos = std::clamp(max_skip, 0, 10);
    fps = std::clamp(fps, 4, 100);
    vm::vm.dfps = fps;
    // ireloj is hundredths of a second per frame: 24 fps gives about 4.17, and the clamped ends 4
    // and 100 give 25 and 1.
    vm::vm.ireloj = 100.0 / fps;
    return fps;
}

void fn_set_mode() {
    std::int32_t mode = vm::args(1)[0];
    // A code missing from the list still works as a size: 640480 gives 640 x 480, left to
    // change_mode to accept or refuse.
    std::int32_t w = mode / 1000, h = mode % 1000;
    std::int32_t* mem = vm::vm.mem;
    // The count lives in mem, where the program can write it, so it is clamped to the 32 triples
    // the block holds.
    int count = std::clamp(mem[mm::num_video_modes], 0, mode_list_words / 3);
    for (int i = 0; i < count; i++)
        if (mem[mm::video_modes + 3 * i + 2] == mode) {
            w = mem[mm::video_modes + 3 * i];
            h = mem[mm::video_modes + 3 * i + 1];
            break;
        }
    // A size change_mode refuses raises an error, and the call still returns 0.
    if (!change_mode(w, h)) vm::e(err::bad_mode);
    vm::result(1, 0);
}

void fn_set_fps() {
    std::int32_t* a = vm::args(2);
    int r = set_fps_values(a[0], a[1]);
    vm::result(2, r);
}

void fn_key() {
    std::int32_t k = vm::args(1)[0];
    if (k >= 1 && k <= 127) {
        vm::result(1, platform::plat.key[k]);
        return;
    }
    vm::e(err::bad_key);
    vm::result(1, k);
}

void fn_get_joy_button() {
    std::int32_t b = vm::args(1)[0];
    std::int32_t r = vm::vm.mem[mm::joy_present] != 0 ? platform::joy_button(b) : 0;
    vm::result(1, r);
}

void fn_get_joy_position() {
    std::int32_t axis = vm::args(1)[0];
    // The unsigned cast turns a negative axis into a huge value, so one test keeps only 0 to 3.
    if (static_cast<std::uint32_t>(axis) > 3) {
        vm::e(err::bad_joy_axis);
        vm::result(1, 0);
        return;
    }
    vm::result(1, platform::joy_axis(axis));
}

}  // namespace kemdx::runtime
