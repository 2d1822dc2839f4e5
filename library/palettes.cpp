// The current palette: installing a new one (with the fade out and back in of
// a visible screen), palette files, forcing a palette and remapping graphics.
#include <cstring>
#include <vector>

#include "formats/formats.h"
#include "formats/graphics.h"
#include "library/common.h"
#include "library/library.h"
#include "platform/platform.h"

namespace kemdx::library {

namespace F = formats;
using platform::plat;
using vm::args;
using vm::result;

std::uint32_t palette_crc(const std::uint8_t* pal) { return F::palette_crc(pal); }

namespace {

void set_fading(bool on) {
    if (on && vm::vm.mem) vm::vm.mem[mm::fading] = 1;
}

// The system font's ink follows the palette: its white, with a dark pixel to
// the right of every ink pixel so text stays readable on light backgrounds.
void recolour_system_font(std::uint8_t black, std::uint8_t white) {
    if (!lib.system_font) return;
    std::uint8_t* b = lib.system_font + F::fnt_glyphs;
    const std::uint8_t old = plat.last_c1;
    for (int i = 0; i < 256 * 48; i++) {
        if (b[i] != old) continue;
        b[i] = white;
        // i % 8 == 7 at the last byte, so b[i + 1] stays inside the glyphs.
        if (i % 8 != 7 && b[i + 1] != old) b[i + 1] = black;
    }
}

}  // namespace

void fade_on() {
    plat.dacout_r = plat.dacout_g = plat.dacout_b = 0;
    plat.dacout_speed = 8;
    set_fading(plat.now_dacout_r != 0 || plat.now_dacout_g != 0 || plat.now_dacout_b != 0);
}

void fade_off() {
    plat.dacout_r = plat.dacout_g = plat.dacout_b = 64;
    plat.dacout_speed = 8;
    set_fading(plat.now_dacout_r != 64 || plat.now_dacout_g != 64 || plat.now_dacout_b != 64);
}

void follow_palette() {
    lib.palcrc = palette_crc(plat.paleta);
    auto black = static_cast<std::uint8_t>(platform::find_color(0, 0, 0));
    auto white = static_cast<std::uint8_t>(platform::find_color(63, 63, 63));
    recolour_system_font(black, white);
    plat.last_c1 = white;
}

void nueva_paleta() {
    std::memcpy(plat.dac, plat.paleta, sizeof plat.dac);
    platform::init_ghost();
    platform::crear_ghost();
    follow_palette();
    platform::set_paleta();
}

void instala_paleta(const std::uint8_t* pal) {
    if (std::memcmp(pal, plat.paleta, sizeof plat.paleta) == 0) return;
    bool visible = plat.dacout_r <= 62 || plat.dacout_g <= 62 || plat.dacout_b <= 62;
    if (visible) fade_off();
    std::memmove(plat.paleta, pal, sizeof plat.paleta);
    nueva_paleta();
    if (visible) fade_on();
}

void adaptar(std::uint8_t* pixels, std::size_t count, const std::uint8_t* pal, const std::uint8_t* table) {
    if (!plat.adaptar_paleta) return;
    std::uint8_t map[256];
    if (!table) {
        if (palette_crc(pal) == lib.palcrc) return;
        map[0] = 0;
        for (int i = 1; i < 256; i++)
            map[i] = static_cast<std::uint8_t>(platform::find_color(pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]));
        table = map;
    }
    for (std::size_t i = 0; i < count; i++) pixels[i] = table[pixels[i]];
}

bool palette_source(const std::uint8_t* d, std::size_t len, std::uint8_t pal[768]) {
    return F::palette_source(d, len, pal);
}

namespace {

// load_pal's work; true when the palette was installed.
bool load_palette(std::int32_t name) {
    if (plat.adaptar_paleta) {
        vm::e(err::pal_forced);
        return false;
    }
    std::vector<std::uint8_t> data;
    std::string path;
    if (!load_file(name, &data, err::pal_not_found, err::no_memory, &path)) return false;
    std::uint8_t pal[768];
    if (!palette_source(data.data(), data.size(), pal)) {
        vm::e(err::not_a_palette, about(err::not_a_palette, path));
        return false;
    }
    instala_paleta(pal);
    plat.paleta_cargada = 1;
    return true;
}

}  // namespace

void fn_load_pal() {
    std::int32_t name = args(1)[0];
    bool ok = load_palette(name);
    result(1, ok ? 1 : 0);
}

void fn_force_pal() {
    std::int32_t name = args(1)[0];
    plat.adaptar_paleta = 0;
    if (name == 0) return result(1, 0);
    bool ok = load_palette(name);
    if (ok) plat.adaptar_paleta = 1;
    result(1, ok ? 1 : 0);
}

}  // namespace kemdx::library
