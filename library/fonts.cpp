// FNT fonts: loading (with every glyph checked against the file), unloading,
// and keeping the glyph pixels in step with the palette.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/formats.h"
#include "formats/graphics.h"
#include "library/common.h"
#include "library/library.h"
#include "library/resources.h"
#include "platform/platform.h"

namespace kemdx::library {

namespace F = formats;
using platform::plat;
using vm::args;
using vm::result;

// Returns 0 or err::not_fnt. *fi is reset only after the parse succeeds, so a failed parse leaves
// it unchanged. Both CRCs start at the file palette's CRC, because the pixels are still as in the
// file.
int parse_fnt(const std::uint8_t* d, std::size_t len, FontInfo* fi) {
    F::FontMetrics m;
    if (F::parse_fnt(d, len, &m) != F::Parse::ok) return err::not_fnt;
    *fi = FontInfo{};
    fi->ancho = m.ancho;
    fi->espacio = m.espacio;
    fi->alto = m.alto;
    fi->file_crc = fi->pixel_crc = m.palette_crc;
    fi->file_len = m.length;
    return 0;
}

int font_number(const std::uint8_t* font) {
    if (!font) return -1;
    // Linear search; -1 for null or for a pointer held by no slot.
    for (int f = 0; f < max_fonts; f++)
        if (lib.fonts[f] == font) return f;
    return -1;
}

Glyph glyph(int font, int c) {
    Glyph g;
    const std::uint8_t* img = lib.fonts[font];
    // Each glyph entry is 16 bytes: width, height, y offset and pixel offset. c & 255 keeps the
    // index in 0..255, so c = 321 reads entry 65.
    const std::uint8_t* e = img + F::fnt_table + 16 * (c & 255);
    g.width = F::rd32(e);
    g.height = F::rd32(e + 4);
    g.offset_y = F::rd32(e + 8);
    // A glyph with no width or height keeps the default pixels.
    if (g.width > 0 && g.height > 0) g.pixels = img + F::rd32(e + 12);
    return g;
}

std::int32_t advance(int font, int c) {
    std::int32_t w = glyph(font, c).width;
    // A glyph of width 0 advances by the font's space width.
    return w == 0 ? lib.f_i[font].espacio : w;
}

void checkpal_font(int font) {
    if (font < 1 || font >= max_fonts || !lib.fonts[font]) return;
    FontInfo& fi = lib.f_i[font];
    // pixel_crc is the palette the pixels match now; file_crc is the palette in the file.
    if (fi.pixel_crc == lib.palcrc) return;
    std::uint8_t* img = lib.fonts[font];
    if (fi.pixel_crc != fi.file_crc) {
        // The pixels were remapped for another palette: start again from the file.
        std::string name = fi.name;
        std::vector<std::uint8_t> data;
        // When the file cannot be reread, or its length is no longer the loaded one, the pixels
        // are left as they are.
        if (library::read_resource(name, &data) != library::Got::ok ||
            static_cast<std::int64_t>(data.size()) != fi.file_len)
            return;
        std::memcpy(img, data.data(), data.size());
    }
    // Remapped only when the file's own palette differs from the current one.
    if (fi.file_crc != lib.palcrc)
        adaptar(img + F::fnt_glyphs, lib.font_len[font] - F::fnt_glyphs, img + F::pal_offset, nullptr);
    fi.pixel_crc = lib.palcrc;
}

void fn_load_fnt() {
    std::int32_t name_arg = args(1)[0];
    // Slot 1 first, then 2 upwards; slot 0 is never chosen here, as reset puts the built-in font
    // there.
    int n = lib.fonts[1] ? -1 : 1;
    for (int f = 2; n < 0 && f < max_fonts; f++)
        if (!lib.fonts[f]) n = f;
    if (n < 0) return fail(1, err::font_slots_full, 0);
    std::vector<std::uint8_t> data;
    std::string name;
    if (!load_file(name_arg, &data, err::fnt_not_found, err::texts_full, &name)) return result(1, 0);
    FontInfo fi;
    if (parse_fnt(data.data(), data.size(), &fi) != 0) return fail(1, err::not_fnt, 0, about(err::not_fnt, name));
    auto* img = static_cast<std::uint8_t*>(std::malloc(data.size()));
    if (!img) return fail(1, err::texts_full, 0);
    std::memcpy(img, data.data(), data.size());
    // The name is kept only when it fits with its terminator.
    if (name.size() < font_name_len) std::memcpy(fi.name, name.c_str(), name.size() + 1);
    lib.fonts[n] = img;
    lib.font_len[n] = data.size();
    lib.f_i[n] = fi;
    result(1, n);
    // While a palette is forced, the new font is remapped at once and marked as matching it.
    if (plat.adaptar_paleta) {
        adaptar(img + F::fnt_glyphs, data.size() - F::fnt_glyphs, img + F::pal_offset, nullptr);
        lib.f_i[n].pixel_crc = lib.palcrc;
    }
    credit_load_time();
}

void fn_unload_fnt() {
    std::int32_t n = args(1)[0];
    if (n >= 1 && n < max_fonts && lib.fonts[n]) {
        std::free(lib.fonts[n]);
        lib.fonts[n] = nullptr;
        lib.font_len[n] = 0;
        lib.f_i[n] = FontInfo{};
    }
    result(1, n);
}

}  // namespace kemdx::library
