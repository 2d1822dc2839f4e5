// Graphics, palettes, fonts and text objects as the program loads and makes
// them: the graphic file table `g`, the fonts, the text objects, the palette
// installation rule, and the runtime functions over them.
//
// All of it lives in one instance, `lib`; `reset()` frees what it holds and
// puts it back to its start state (start-up and tests call it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vm/errors.h"

namespace kemdx::library {

// Capacities that programs count on: file numbers and codes are stored in the
// programs' own words and in FPG entries, so their ranges are part of the format.
inline constexpr int max_files = 64;         // graphic files 0..63
inline constexpr int file_codes = 1000;      // codes 0..999 of an FPG
inline constexpr int file0_codes = 2000;     // file 0: 1000..1999 are single maps
inline constexpr int first_map_code = 1000;
inline constexpr int max_fonts = 32;         // font 0 is the built-in font
inline constexpr int max_texts = 256;        // text objects 1..255 (write returns the number)
inline constexpr int font_name_len = 80;     // longest font file name remembered

struct GraphicFile {
    std::uint8_t* fpg = nullptr;    // the whole FPG image (+8 zero bytes); null = slot free
    std::size_t fpg_len = 0;
    std::uint8_t** grf = nullptr;   // record pointers by code; null = no table
};

struct FontInfo {
    std::int32_t ancho = 0;         // average width of the characters that have one
    std::int32_t espacio = 0;       // advance of a character of width 0
    std::int32_t reserved = 0;
    std::int32_t alto = 0;          // text box height
    std::uint32_t file_crc = 0;     // checksum of the palette stored in the file
    std::uint32_t pixel_crc = 0;    // checksum of the palette the pixels match now
    std::int64_t file_len = 0;
    char name[font_name_len] = {};  // name it was loaded under ("" when too long)
};

// A text object; font == nullptr marks a free entry.
struct Text {
    std::int32_t kind = 0;          // 0 string at `value`, 1 integer variable at `value`
    const std::uint8_t* font = nullptr;
    std::int32_t x = 0, y = 0, value = 0, alignment = 0, unused = 0;
    std::int32_t box_x = 0, box_y = 0, box_w = 0, box_h = 0;  // as last drawn (text drawer)
};

struct Library {
    GraphicFile g[max_files];
    std::uint8_t* file0_table[file0_codes] = {};  // file 0's permanent table
    std::int32_t next_map_code = first_map_code;
    std::uint32_t palcrc = 0;

    std::uint8_t* system_font = nullptr;          // built by start-up, laid out like a font file; kept by reset
    std::uint8_t* fonts[max_fonts] = {};          // fonts[0] is the system font (not owned)
    std::size_t font_len[max_fonts] = {};
    FontInfo f_i[max_fonts];

    Text texto[max_texts];                        // entry 0 is never used
};

extern Library lib;

// Frees every loaded graphic, map and font; clears texts; file 0's table empty,
// next_map_code 1000, fonts[0] = the system font when it exists.
void reset();

// --- graphic lookup, for every routine that takes a file and a graphic ---

// One graphic record, parsed: width, height, control points, pixels.
struct Graphic {
    std::uint8_t* record = nullptr;  // null: no graphic
    std::int32_t width = 0, height = 0, points = 0;
    std::uint8_t* pixels = nullptr;  // width * height, row after row; index 0 transparent
    // Control point i (0 <= i < points) as stored (int16).
    std::int32_t point_x(int i) const;
    std::int32_t point_y(int i) const;
    // Centre: control point 0 when there is one, else the middle.
    std::int32_t centre_x() const;
    std::int32_t centre_y() const;
};

// Parses the record at `record` (null gives an empty Graphic).
Graphic graphic_of(std::uint8_t* record);
// The lookup rule: file outside 0..63 raises 109; code outside 1..max-1 raises 110
// (max 2000 for file 0, else 1000); no table raises 111; no graphic raises 121.
// Returns an empty Graphic (record null) when the error was ignored.
Graphic get_graphic(std::int32_t file, std::int32_t code);
// The same without raising anything.
Graphic find_graphic(std::int32_t file, std::int32_t code);

// --- maps of file 0 (codes 1000..1999) ---

// A new map block with one control point (cx, cy), pixels 0; null when memory is short.
std::uint8_t* new_map_block(std::int32_t w, std::int32_t h, std::int32_t cx, std::int32_t cy);
void free_map_block(std::uint8_t* record);
// Stores a map record under the next free code from next_map_code (wrapping
// 1999 -> 1000); returns the code, or 0 when all 1000 codes are taken.
std::int32_t add_map(std::uint8_t* record);

// --- the formats/ readers, giving 0 or the error number programs know ---

// Fills table[0..999] with the entries of an FPG image of `len` bytes (the block
// must have 8 readable zero bytes after it). 106 when the file lies.
int parse_fpg(std::uint8_t* data, std::size_t len, std::uint8_t** table);
// Turns a MAP or accepted PCX file into a map block (record at block + 1330) and
// its 6-bit palette. For a MAP the file itself becomes the block. 144 when neither.
int parse_map(std::vector<std::uint8_t>& file, std::uint8_t** block, std::uint8_t pal[768]);
// The palette a file offers for load_pal (PAL, FPG, FNT, MAP, PCX); false if none.
bool palette_source(const std::uint8_t* data, std::size_t len, std::uint8_t pal[768]);
// Checks an FNT image and computes its info; 115 when it is not a font or lies.
int parse_fnt(const std::uint8_t* data, std::size_t len, FontInfo* fi);

// --- palettes ---

std::uint32_t palette_crc(const std::uint8_t* pal);
// Installs paleta: checksum, transparency tables, system font colours, one step.
void nueva_paleta();
// The library's part of a palette change, also run after the start-up palette:
// palcrc, the nearest black and white, the system font's colours, last_c1.
void follow_palette();
// Replaces the palette by `pal` unless equal, fading out and back in when visible.
void instala_paleta(const std::uint8_t* pal);
// Remaps count pixels onto the current palette while a palette is forced. `table`
// may be null: it is then built from `pal` (nothing when pal matches palcrc).
void adaptar(std::uint8_t* pixels, std::size_t count, const std::uint8_t* pal, const std::uint8_t* table);
void fade_on();
void fade_off();

// --- fonts and texts ---

struct Glyph {
    std::int32_t width = 0, height = 0, offset_y = 0;
    const std::uint8_t* pixels = nullptr;
};
// The font number whose image is `font`, or -1 (unloaded fonts are not drawn).
int font_number(const std::uint8_t* font);
Glyph glyph(int font, int c);
// Advance of character c: its width, or the space width when it has none.
std::int32_t advance(int font, int c);
// Brings the glyph pixels of font 1..31 in step with the current palette.
void checkpal_font(int font);

// The characters text entry t shows: its string, or its variable in decimal.
std::string text_string(const Text& t);
// Where text entry `entry` lies on screen: the box from its anchor, alignment
// and font (what the text drawer draws and restores). False when its font is gone.
bool text_layout(int entry, std::int32_t* x, std::int32_t* y, std::int32_t* w, std::int32_t* h);
// Moves the anchor (x, y) of a w x h text box to its top-left corner by the
// alignment code (0..8; others: the anchor is the corner). 64-bit so anchors
// near the ends of the 32-bit range cannot overflow.
void align_anchor(std::int32_t alignment, std::int64_t w, std::int64_t h, std::int64_t* x, std::int64_t* y);

// Runtime functions (graphics, palettes, fonts, texts); runtime/bindings.cpp puts them in the function table.
void fn_load_fpg();
void fn_unload_fpg();
void fn_load_map_pcx();
void fn_unload_map_pcx();
void fn_new_map();
void fn_load_pal();
void fn_force_pal();
void fn_fade();
void fn_fade_on();
void fn_fade_off();
void fn_roll_palette();
void fn_set_color();
void fn_find_color();
void fn_load_fnt();
void fn_unload_fnt();
void fn_write();
void fn_write_int();
void fn_delete_text();
void fn_move_text();
void fn_write_in_map();

}  // namespace kemdx::library
