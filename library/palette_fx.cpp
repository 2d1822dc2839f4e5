// Palette effects: fades, rotating a range of colours, single colours and the
// nearest colour. They change targets or `paleta`; the frame's palette step
// (platform) turns that into the colours shown.
#include <cstdlib>
#include <cstring>

#include "library/common.h"
#include "library/library.h"
#include "platform/platform.h"

namespace kemdx::library {

using platform::plat;
using vm::args;
using vm::result;

namespace {

std::int32_t clamp_percent(std::int32_t p) { return p < 0 ? 0 : p > 200 ? 200 : p; }
// |v| mod m for any 32-bit v (the absolute value of INT_MIN does not fit 32 bits).
std::int32_t abs_mod(std::int32_t v, std::int32_t m) {
    return static_cast<std::int32_t>(std::llabs(static_cast<long long>(v)) % m);
}

void owe_step() {
    if (plat.activar_paleta == 0) plat.activar_paleta = 1;
}

}  // namespace

void fn_fade() {
    std::int32_t* a = args(4);
    plat.dacout_r = 64 - clamp_percent(a[0]) * 64 / 100;
    plat.dacout_g = 64 - clamp_percent(a[1]) * 64 / 100;
    plat.dacout_b = 64 - clamp_percent(a[2]) * 64 / 100;
    plat.dacout_speed = a[3];
    if (plat.dacout_r != plat.now_dacout_r || plat.dacout_g != plat.now_dacout_g ||
        plat.dacout_b != plat.now_dacout_b)
        vm::vm.mem[mm::fading] = 1;
    result(4, 0);
}

void fn_fade_on() {
    fade_on();
    result(0, 0);
}

void fn_fade_off() {
    fade_off();
    result(0, 0);
}

void fn_roll_palette() {
    std::int32_t* a = args(3);
    std::int32_t first_arg = a[0];
    std::int64_t first = abs_mod(a[0], 256);
    std::int64_t count = std::llabs(static_cast<long long>(a[1]));
    std::int64_t shift = a[2];
    if (first + count > 256) count = 256 - first;
    if (count > 0) {
        std::uint8_t rolled[768];
        for (std::int64_t k = 0; k < count; k++) {
            std::int64_t to = ((shift + k) % count + count) % count;
            std::memcpy(&rolled[3 * to], &plat.paleta[3 * (first + k)], 3);
        }
        std::memcpy(&plat.paleta[3 * first], rolled, static_cast<std::size_t>(3 * count));
    }
    owe_step();
    result(3, first_arg);
}

void fn_set_color() {
    std::int32_t* a = args(4);
    std::int32_t colour = a[0];
    std::uint8_t* c = &plat.paleta[3 * abs_mod(a[0], 256)];
    c[0] = static_cast<std::uint8_t>(abs_mod(a[1], 64));
    c[1] = static_cast<std::uint8_t>(abs_mod(a[2], 64));
    c[2] = static_cast<std::uint8_t>(abs_mod(a[3], 64));
    owe_step();
    result(4, colour);
}

void fn_find_color() {
    std::int32_t* a = args(3);
    int c = platform::find_color(abs_mod(a[0], 64), abs_mod(a[1], 64), abs_mod(a[2], 64));
    result(3, c);
}

}  // namespace kemdx::library
