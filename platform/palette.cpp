// The program's palette, the fade that turns it into the colours shown, and
// the nearest-colour search.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace kemdx::platform {

// The palette every program starts with: greys, then ramps of reds, greens,
// blues, yellows, magentas, cyans, browns and skin tones.
const std::uint8_t system_dac[768] = {
    0,0,0, 4,4,4, 8,8,8, 12,12,12, 16,16,16, 21,21,21, 25,25,25, 29,29,29, 33,33,33, 37,37,37, 42,42,42, 46,46,46, 50,50,50, 54,54,54, 58,58,58, 63,63,63,
    10,0,0, 18,0,0, 27,0,0, 36,0,0, 45,0,0, 54,0,0, 63,0,0, 63,8,0, 63,16,0, 63,24,0, 63,32,0, 63,40,0, 63,45,14, 63,50,28, 63,55,42, 63,60,56,
    0,10,0, 0,15,0, 0,21,0, 0,27,0, 0,33,0, 0,39,0, 0,45,0, 0,51,0, 0,57,0, 0,63,0, 12,63,8, 24,63,16, 36,63,24, 48,63,33, 54,63,44, 60,63,55,
    0,0,10, 0,0,18, 0,0,26, 0,0,35, 0,0,43, 0,0,52, 0,0,63, 0,12,63, 0,25,63, 0,37,63, 0,50,63, 0,63,63, 14,63,63, 28,63,63, 42,63,63, 56,63,63,
    7,7,0, 13,13,0, 19,19,0, 25,25,0, 31,31,0, 38,38,0, 44,44,0, 50,50,0, 56,56,0, 63,63,0, 63,63,9, 63,63,18, 63,63,27, 63,63,36, 63,63,45, 63,63,55,
    7,0,7, 13,0,13, 19,0,19, 25,0,25, 31,0,31, 38,0,38, 44,0,44, 50,0,50, 56,0,56, 63,0,63, 63,9,63, 63,18,63, 63,28,63, 63,37,63, 63,46,63, 63,56,63,
    0,5,5, 0,10,10, 0,15,15, 0,20,20, 0,26,25, 0,31,30, 0,36,36, 0,41,41, 0,47,46, 0,52,51, 0,57,56, 0,63,62, 11,63,62, 23,63,62, 35,63,62, 47,63,62,
    6,3,0, 11,6,0, 16,9,0, 21,12,0, 27,15,0, 32,18,0, 37,21,0, 42,24,0, 48,28,0, 49,32,7, 51,36,15, 53,40,23, 54,45,30, 56,49,38, 58,53,46, 60,58,54,
    6,3,3, 10,5,5, 15,8,8, 20,11,11, 24,13,13, 29,16,16, 34,19,19, 39,22,22, 44,26,26, 49,30,30, 54,34,34, 60,38,38, 60,42,42, 61,47,47, 61,51,51, 62,56,56,
    6,5,3, 11,9,6, 17,13,9, 22,18,12, 28,22,15, 33,26,18, 39,31,22, 43,35,25, 47,39,28, 51,44,31, 55,48,34, 60,53,38, 60,54,42, 61,56,47, 61,58,51, 62,60,56,
    8,2,0, 15,4,0, 22,7,0, 30,9,0, 37,12,0, 44,14,0, 52,17,0, 54,22,0, 56,28,0, 58,34,0, 60,40,0, 63,46,0, 63,50,14, 63,54,28, 63,58,42, 63,63,56,
    5,3,3, 9,6,6, 14,9,9, 18,12,12, 23,16,16, 27,19,19, 32,22,22, 36,25,25, 41,29,29, 43,33,33, 46,37,37, 48,41,41, 51,45,45, 53,49,49, 56,53,53, 59,58,58,
    3,5,3, 6,9,6, 9,14,9, 12,18,12, 16,23,16, 19,27,19, 22,32,22, 25,36,25, 29,41,29, 33,43,33, 37,46,37, 41,48,41, 45,51,45, 49,53,49, 53,56,53, 58,59,58,
    3,3,4, 6,6,8, 9,9,12, 12,12,16, 16,16,20, 19,19,24, 22,22,28, 25,25,32, 29,29,37, 33,33,40, 37,37,43, 41,41,46, 45,45,49, 49,49,52, 53,53,55, 58,58,59,
    10,0,0, 20,0,0, 31,0,0, 41,0,0, 52,0,0, 63,0,0, 63,10,0, 63,21,0, 63,31,0, 63,42,0, 63,52,0, 63,63,0, 63,63,11, 63,63,23, 63,63,35, 63,63,47,
    0,0,0, 0,0,22, 0,0,32, 0,0,42, 0,0,52, 0,0,62, 10,0,62, 21,0,62, 31,0,62, 42,0,62, 52,0,62, 63,0,63, 63,13,63, 63,27,63, 63,41,63, 63,55,63,
};

// Zero paleta and dac, targets of 0 and current amounts of 64 mean every level shows as black,
// with a fade-in pending at speed 8.
void reset_palette() {
    std::memset(plat.paleta, 0, sizeof plat.paleta);
    std::memset(plat.dac, 0, sizeof plat.dac);
    plat.dacout_r = plat.dacout_g = plat.dacout_b = 0;
    plat.dacout_speed = 8;
    plat.now_dacout_r = plat.now_dacout_g = plat.now_dacout_b = 64;
    plat.paleta_cargada = 0;
    set_dac();
}

// paleta takes the built-in colours before the ghost tables and the first fade step are made.
void start_palette() {
    std::memcpy(plat.paleta, system_dac, sizeof plat.paleta);
    std::memcpy(plat.dac, plat.paleta, sizeof plat.dac);
    init_ghost();
    crear_ghost();
    set_paleta();
    plat.adaptar_paleta = 0;
    init_volcado();
    plat.activar_paleta = 0;
}

namespace {

// Moves v toward t by step without passing it, for example v = 64, t = 0, step 8 gives 56. The
// 64-bit sum cannot overflow, and a step of 0 leaves v unchanged.
void approach(std::int32_t& v, std::int32_t t, std::int64_t step) {
    if (v < t) v = static_cast<std::int32_t>(std::min<std::int64_t>(v + step, t));
    if (v > t) v = static_cast<std::int32_t>(std::max<std::int64_t>(v - step, t));
}

bool fade_moving() {
    return plat.now_dacout_r != plat.dacout_r || plat.now_dacout_g != plat.dacout_g ||
           plat.now_dacout_b != plat.dacout_b;
}

}  // namespace

void set_paleta() {
    // The sign of the speed is ignored (-8 moves like 8), and only the low 16 bits are kept.
    std::int64_t step = std::llabs(static_cast<std::int64_t>(plat.dacout_speed)) & 0xFFFF;
    approach(plat.now_dacout_r, plat.dacout_r, step);
    approach(plat.now_dacout_g, plat.dacout_g, step);
    approach(plat.now_dacout_b, plat.dacout_b, step);
    const std::int32_t now[3] = {plat.now_dacout_r, plat.now_dacout_g, plat.now_dacout_b};
    for (int i = 0; i < 768; i++) {
        // Shown level = program level minus the current amount, clamped to 0..63. With p = 40: an
        // amount of 16 gives 24, 64 gives 0, and -20 gives 60.
        std::int32_t p = plat.paleta[i], v = now[i % 3];
        plat.dac[i] = static_cast<std::uint8_t>(p < v ? 0 : std::min(p - v, 63));
    }
    // Every step resets the darkest-colour cache.
    plat.color_oscuro = 0;
}

// A moving fade comes first; pending activar_paleta steps are spent only once it has stopped.
// Returns 1 only for a fade step.
int palette_step() {
    if (fade_moving()) {
        set_paleta();
        set_dac();
        return 1;
    }
    if (plat.activar_paleta > 0) {
        set_paleta();
        set_dac();
        plat.activar_paleta--;
    }
    return 0;
}

void fade_to_black(int speed) {
    plat.dacout_r = plat.dacout_g = plat.dacout_b = 64;
    plat.dacout_speed = speed;
    // Each step moves at least one level, so 128 steps reach black from the
    // brightest amount (-64); the bound only guards against a zero speed.
    for (int n = 0; n < 256 && fade_moving(); n++) {
        // With speed 8 from amounts of 0, the loop runs 8 times to reach 64.
        set_paleta();
        set_dac();
    }
    // Redraws the last frame so the black colours show, since no frame is drawn during the loop.
    show_again();
}

void fade_out_now() { fade_to_black(4); }

int find_color(int r, int g, int b) {
    // Only the low 8 bits of each level count: 300 becomes 44.
    const int R = static_cast<std::uint8_t>(r), G = static_cast<std::uint8_t>(g), B = static_cast<std::uint8_t>(b);
    int best = -1;
    std::int64_t best_d = 0;
    // Entry 0 is never a candidate, and last_c1 is skipped, so the result is always 1..255.
    for (int k = 1; k < 256; k++) {
        if (k == plat.last_c1) continue;
        const std::uint8_t* c = &plat.paleta[3 * k];
        std::int64_t d = (R - c[0]) * (R - c[0]) + (G - c[1]) * (G - c[1]) + (B - c[2]) * (B - c[2]);
        // The strict < keeps the lowest index when two entries tie on squared distance.
        if (best < 0 || d < best_d) {
            best = k;
            best_d = d;
        }
    }
    plat.find_col = static_cast<std::uint8_t>(best);
    return best;
}

int media(int a, int b) {
    const std::uint8_t* ca = &plat.paleta[3 * static_cast<std::uint8_t>(a)];
    const std::uint8_t* cb = &plat.paleta[3 * static_cast<std::uint8_t>(b)];
    // Averages each level rounding down (10 and 13 give 11), then searches like find_color, with
    // the same skips.
    return find_color((ca[0] + cb[0]) / 2, (ca[1] + cb[1]) / 2, (ca[2] + cb[2]) / 2);
}

}  // namespace kemdx::platform
