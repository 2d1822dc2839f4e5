// The engine's tables: sine and cosine, the arc-tangent table, the palette copy
// and the shade table.
#include <cmath>
#include <cstring>

#include "mode8/engine.h"
#include "mode8/fixed.h"
#include "platform/platform.h"

namespace kemdx::mode8 {

const std::int32_t* itangente() {
    // Computed once, in single precision as the stored table was made, so its
    // entries are the same to the last unit (entry 0 is -16777215, not -2^24).
    static const auto table = [] {
        struct T {
            std::int32_t v[itan_entries];
        } t{};
        const float scale = static_cast<float>(1024.0 / static_cast<double>(static_cast<float>(M_PI)));
        for (int i = 0; i < itan_entries; i++) {
            float ratio = static_cast<float>(i - 512) / 512.0f;
            float a = static_cast<float>(std::atan(static_cast<double>(ratio)));
            t.v[i] = static_cast<std::int32_t>(static_cast<double>(a) * scale * 65536.0);
        }
        return t;
    }();
    return table.v;
}

void LoadMath() {
    const double two_pi = 6.283184051513672;  // 2 pi in single precision
    for (int i = 0; i < angle_units; i++) {
        eng.SinTable[i] = static_cast<std::int32_t>(std::sin(i * two_pi / angle_units) * 65536.0);
        eng.CosTable[i] = static_cast<std::int32_t>(std::cos(i * two_pi / angle_units) * 65536.0);
    }
    eng.ITanTable = itangente();
}

std::int32_t FixSin(std::int32_t a) { return eng.SinTable[a & (angle_units - 1)]; }
std::int32_t FixCos(std::int32_t a) { return eng.CosTable[a & (angle_units - 1)]; }

namespace {

// The table entry for a ratio r in -1.0..1.0 (16.16).
std::int32_t itan_of(std::int32_t r) {
    std::int64_t i = (512 * static_cast<std::int64_t>(r) + 33587200) >> 16;  // + 512.5
    if (i < 0) i = 0;
    if (i > itan_entries - 1) i = itan_entries - 1;
    return eng.ITanTable[i];
}

}  // namespace

std::int32_t FixITan(std::int32_t x, std::int32_t y) {
    const std::int64_t ax = x < 0 ? -static_cast<std::int64_t>(x) : x;
    const std::int64_t ay = y < 0 ? -static_cast<std::int64_t>(y) : y;
    if (ax >= ay) {
        if (x == 0) return 0;
        if (x > 0) {
            std::int32_t e = itan_of(FixDiv(y, x));
            return e < 0 ? e + 2048 * fix_one : e;
        }
        return 1024 * fix_one - itan_of(-FixDiv(y, x));
    }
    if (y > 0) return 512 * fix_one - itan_of(FixDiv(x, y));
    return itan_of(-FixDiv(x, y)) + 1536 * fix_one;
}

void LoadPalette() {
    eng.Pal.levels[0] = 1;
    eng.Pal.levels[1] = shade_rows;
    std::memcpy(eng.Pal.paleta, platform::plat.paleta, 768);
    eng.Pal.ghost = platform::ghost();
}

void set_fog_table(int on, int r, int g, int b) {
    auto& rows = eng.Pal.shade;
    if (!on) {
        for (auto& row : rows)
            for (int j = 0; j < 256; j++) row[j] = static_cast<std::uint8_t>(j);
        return;
    }
    const int f = platform::find_color(r, g, b);
    // Halfway mixes of the 2D renderer's table; mixes with colour 0 come from
    // the row kept before it, as the table's own row 0 leaves colours unchanged.
    const std::uint8_t* gh = platform::ghost();
    auto mix = [gh](int x, int y) -> int { return x == 0 ? gh[y - 256] : gh[x * 256 + y]; };
    for (int j = 0; j < 256; j++) {
        int c[shade_rows];
        c[0] = j;
        c[15] = f;
        c[8] = mix(j, f);
        c[4] = mix(j, c[8]);
        c[2] = mix(j, c[4]);
        c[1] = mix(j, c[2]);
        c[3] = mix(c[4], c[2]);
        c[6] = mix(c[4], c[8]);
        c[5] = mix(c[4], c[6]);
        c[7] = mix(c[6], c[8]);
        c[12] = mix(f, c[8]);
        c[14] = mix(f, c[12]);
        c[13] = mix(c[12], c[14]);
        c[10] = mix(c[8], c[12]);
        c[11] = mix(c[10], c[12]);
        c[9] = mix(c[8], c[10]);
        for (int k = 0; k < shade_rows; k++) rows[k][j] = static_cast<std::uint8_t>(c[k]);
    }
}

}  // namespace kemdx::mode8
