// The graphic file table `g`: FPG collections, single maps (MAP, PCX, new_map)
// in file 0, the lookup every drawing routine uses, and the runtime functions.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "formats/formats.h"
#include "formats/graphics.h"
#include "library/common.h"
#include "library/game_files.h"
#include "library/library.h"
#include "library/memory_blocks.h"
#include "platform/platform.h"

namespace kemdx::library {

namespace F = formats;
using vm::args;
using vm::result;

// The single table of graphic files, fonts and texts shared by every routine in the library.
Library lib;

namespace {

// Blocks here come from malloc, so they are released with free, not delete.
struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using OwnedBytes = std::unique_ptr<std::uint8_t, FreeDeleter>;

// Record field offsets.
using F::r_width;
using F::r_height;
using F::r_points;

}  // namespace

void reset() {
    for (int i = 0; i < max_files; i++) {
        // File 0's table is lib.file0_table itself, so only the other files' tables are deleted.
        std::free(lib.g[i].fpg);
        if (i != 0) delete[] lib.g[i].grf;
        lib.g[i] = GraphicFile{};
    }
    for (int c = first_map_code; c < file0_codes; c++)
        if (lib.file0_table[c]) free_map_block(lib.file0_table[c]);
    std::memset(lib.file0_table, 0, sizeof lib.file0_table);
    // File 0 must point at its table again after the reset cleared every entry.
    lib.g[0].grf = lib.file0_table;
    lib.next_map_code = first_map_code;
    // Font 0 is not freed, as it is lib.system_font, which start-up owns.
    for (int f = 1; f < max_fonts; f++) std::free(lib.fonts[f]);
    std::memset(lib.fonts, 0, sizeof lib.fonts);
    std::memset(lib.font_len, 0, sizeof lib.font_len);
    for (FontInfo& fi : lib.f_i) fi = FontInfo{};
    for (Text& t : lib.texto) t = Text{};
    reset_game_files();
    reset_memory_blocks();
    // Font 0: the built-in 6x8 font, when start-up has built it.
    if (lib.system_font) {
        lib.fonts[0] = lib.system_font;
        // The glyph data start plus 256 glyphs of 48 bytes, 6 by 8 pixels each.
        lib.font_len[0] = F::fnt_glyphs + 256 * 48;
        lib.f_i[0].ancho = 6;
        lib.f_i[0].espacio = 3;
        lib.f_i[0].alto = 8;
    }
}

// --- lookup ---

std::int32_t Graphic::point_x(int i) const { return F::rd16s(record + F::record_header + 4 * i); }
std::int32_t Graphic::point_y(int i) const { return F::rd16s(record + F::record_header + 4 * i + 2); }
// Control point 0 is the centre unless it is missing or marked unset (x = -1).
std::int32_t Graphic::centre_x() const { return points > 0 && point_x(0) != -1 ? point_x(0) : width / 2; }
std::int32_t Graphic::centre_y() const { return points > 0 && point_x(0) != -1 ? point_y(0) : height / 2; }

Graphic graphic_of(std::uint8_t* record) {
    Graphic g;
    if (!record) return g;
    g.record = record;
    g.width = F::rd32(record + r_width);
    g.height = F::rd32(record + r_height);
    g.points = F::rd32(record + r_points);
    // Each control point takes 4 bytes, an x and a y of 16 bits, and the pixels follow the last
    // one.
    g.pixels = record + F::record_header + 4 * static_cast<std::int64_t>(g.points);
    return g;
}

namespace {

// 0 and the record, or the error number of the lookup rule.
int lookup(std::int32_t file, std::int32_t code, std::uint8_t** rec) {
    *rec = nullptr;
    if (file < 0 || file >= max_files) return err::bad_file;
    // File 0 has file0_codes codes (the FPG part and its maps); every other file has file_codes
    // codes.
    std::int32_t max_grf = file == 0 ? file0_codes : file_codes;
    if (code < 1 || code >= max_grf) return err::bad_code;
    // A file number in range whose table is missing gives no_table, and an empty code gives
    // no_graphic.
    if (!lib.g[file].grf) return err::no_table;
    *rec = lib.g[file].grf[code];
    return *rec ? 0 : err::no_graphic;
}

}  // namespace

Graphic get_graphic(std::int32_t file, std::int32_t code) {
    std::uint8_t* rec;
    int n = lookup(file, code, &rec);
    if (n != 0) {
        vm::e(n);
        return Graphic{};
    }
    return graphic_of(rec);
}

// The same lookup as get_graphic, but a failure raises nothing and gives an empty Graphic.
Graphic find_graphic(std::int32_t file, std::int32_t code) {
    std::uint8_t* rec;
    return lookup(file, code, &rec) == 0 ? graphic_of(rec) : Graphic{};
}

// --- maps of file 0 ---

std::uint8_t* new_map_block(std::int32_t w, std::int32_t h, std::int32_t cx, std::int32_t cy) {
    // Header plus 4 bytes for the single control point plus w*h pixels. calloc zeroes the block,
    // and the record begins map_lead bytes in, which free_map_block undoes.
    std::size_t bytes = F::map_header + 4 + static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    auto* block = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    if (!block) return nullptr;
    std::uint8_t* rec = block + F::map_lead;
    F::wr32(rec + r_width, w);
    F::wr32(rec + r_height, h);
    F::wr32(rec + r_points, 1);
    F::wr16(rec + F::record_header, cx);
    F::wr16(rec + F::record_header + 2, cy);
    return rec;
}

void free_map_block(std::uint8_t* record) {
    if (record) std::free(record - F::map_lead);
}

std::int32_t add_map(std::uint8_t* record) {
    std::int32_t code = lib.next_map_code;
    // Searches every map code once, starting from the last code handed out and wrapping to
    // first_map_code. next_map_code is set to the code used, not the one after it, so the next
    // search starts on a taken code and moves past it.
    for (int tries = 0; tries < file0_codes - first_map_code; tries++) {
        if (code < first_map_code || code >= file0_codes) code = first_map_code;
        if (!lib.file0_table[code]) {
            lib.file0_table[code] = record;
            lib.next_map_code = code;
            return code;
        }
        code++;
    }
    // 0 when every map code is taken.
    return 0;
}

// --- formats ---

int parse_fpg(std::uint8_t* data, std::size_t len, std::uint8_t** table) {
    return F::parse_fpg(data, len, table) == F::Parse::ok ? 0 : err::not_fpg;
}

int parse_map(std::vector<std::uint8_t>& file, std::uint8_t** block, std::uint8_t pal[768]) {
    switch (F::parse_map(file, block, pal)) {
    case F::Parse::ok: return 0;
    case F::Parse::no_memory: return err::no_memory;
    default: return err::not_map;
    }
}

// --- runtime functions ---

void fn_load_fpg() {
    std::int32_t name = args(1)[0];
    // Slot 0 is taken first when its FPG slot is free; then the lowest free slot.
    int slot = lib.g[0].fpg ? -1 : 0;
    for (int i = 1; slot < 0 && i < max_files; i++)
        if (!lib.g[i].fpg) slot = i;
    if (slot < 0) return fail(1, err::no_file_slot, 0);
    std::unique_ptr<std::uint8_t*[]> own_table;
    // parse_fpg fills this table first, so the file's table is filled only once the load has
    // succeeded.
    std::uint8_t* entries[file_codes];
    if (slot != 0) {
        own_table.reset(new (std::nothrow) std::uint8_t*[file_codes]);
        if (!own_table) return fail(1, err::no_memory, 0);
    } else {
        // File 0's FPG uses the lower file_codes entries of the same table that holds the maps of
        // file 0.
        std::memset(lib.file0_table, 0, sizeof(std::uint8_t*) * file_codes);
    }
    std::vector<std::uint8_t> data;
    std::string path;
    if (!load_file(name, &data, err::cannot_open, err::no_memory, &path)) return result(1, 0);
    OwnedBytes block(static_cast<std::uint8_t*>(std::malloc(data.size() + 8)));
    if (!block) return fail(1, err::no_memory, 0);
    if (!data.empty()) std::memcpy(block.get(), data.data(), data.size());
    std::memset(block.get() + data.size(), 0, 8);
    // len excludes the 8 padding bytes added after the data.
    std::size_t len = data.size();
    // The file's copy is released before parsing, so only one copy stays in memory.
    data = {};
    if (int r = parse_fpg(block.get(), len, entries)) return fail(1, r, 0, about(r, path));

    std::uint8_t* pal = block.get() + F::pal_offset;
    // The first file loaded sets the palette when none is installed yet.
    if (!platform::plat.paleta_cargada) {
        instala_paleta(pal);
        platform::plat.paleta_cargada = 1;
    }
    // One colour map for the whole file, applied only while a palette is forced.
    if (palette_crc(pal) != lib.palcrc && platform::plat.adaptar_paleta) {
        std::uint8_t map[256];
        // Index 0 always maps to itself; every other colour maps to the nearest colour in the
        // current palette.
        map[0] = 0;
        for (int i = 1; i < 256; i++) map[i] = static_cast<std::uint8_t>(platform::find_color(pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]));
        for (std::uint8_t* rec : entries)
            if (rec) {
                Graphic gr = graphic_of(rec);
                adaptar(gr.pixels, static_cast<std::size_t>(gr.width) * gr.height, pal, map);
            }
    }
    GraphicFile& gf = lib.g[slot];
    gf.fpg = block.release();
    gf.fpg_len = len;
    // Files other than 0 take ownership of their own table, while file 0 keeps lib.file0_table.
    gf.grf = slot != 0 ? own_table.release() : lib.file0_table;
    std::memcpy(gf.grf, entries, sizeof entries);
    result(1, slot);
    credit_load_time();
}

void fn_unload_fpg() {
    std::int32_t n = args(1)[0];
    if (n < 0 || n >= max_files) return fail(1, err::bad_file, 0);
    GraphicFile& gf = lib.g[n];
    // Tables are cleared even when nothing was loaded, and then bad_file is raised.
    bool loaded = gf.fpg != nullptr;
    if (n == 0) {
        std::memset(lib.file0_table, 0, sizeof(std::uint8_t*) * file_codes);
    } else {
        delete[] gf.grf;
        gf.grf = nullptr;
    }
    std::free(gf.fpg);
    gf.fpg = nullptr;
    gf.fpg_len = 0;
    if (!loaded) return fail(1, err::bad_file, 0);
    result(1, 0);
}

void fn_load_map_pcx() {
    std::int32_t name = args(1)[0];
    std::vector<std::uint8_t> data;
    std::string path;
    if (!load_file(name, &data, err::map_not_found, err::no_memory, &path)) return result(1, 0);
    std::uint8_t pal[768];
    std::uint8_t* raw;
    if (int r = parse_map(data, &raw, pal)) return fail(1, r, 0, r == err::not_map ? about(r, path) : "");
    OwnedBytes block(raw);
    data = {};
    if (!platform::plat.paleta_cargada) {
        instala_paleta(pal);
        platform::plat.paleta_cargada = 1;
    }
    Graphic gr = graphic_of(block.get() + F::map_lead);
    adaptar(gr.pixels, static_cast<std::size_t>(gr.width) * gr.height, pal, nullptr);
    std::int32_t code = add_map(gr.record);
    // All 1000 map codes taken: the map is not kept.
    if (code == 0) return fail(1, err::no_memory, 0);
    // Ownership goes to the file-0 table only after add_map has found a code.
    block.release();
    result(1, code);
    credit_load_time();
}

void fn_unload_map_pcx() {
    std::int32_t code = args(1)[0];
    if (code >= first_map_code && code < file0_codes && lib.file0_table[code]) {
        free_map_block(lib.file0_table[code]);
        lib.file0_table[code] = nullptr;
    }
    result(1, code);
}

void fn_new_map() {
    std::int32_t* a = args(5);
    std::int32_t w = a[0], h = a[1], cx = a[2], cy = a[3], colour = a[4];
    // Each side must be 1..32768; a 32768x32768 map is 1 GiB of pixels.
    if (w < 1 || w > 32768 || h < 1 || h > 32768) return fail(5, err::bad_map_size, 0);
    if (colour < 0 || colour > 255) return fail(5, err::bad_colour, 0);
    // The centre must lie on a pixel of the map.
    if (cx < 0 || cx >= w || cy < 0 || cy >= h) return fail(5, err::bad_centre, 0);
    std::uint8_t* rec = new_map_block(w, h, cx, cy);
    if (!rec) return fail(5, err::no_memory, 0);
    Graphic gr = graphic_of(rec);
    std::memset(gr.pixels, colour, static_cast<std::size_t>(w) * h);
    std::int32_t code = add_map(rec);
    if (code == 0) {
        // The block is freed here, as no table entry holds it.
        free_map_block(rec);
        return fail(5, err::no_memory, 0);
    }
    result(5, code);
}

}  // namespace kemdx::library
