// Readers of the graphic formats: FPG collections, MAP and PCX single
// graphics, the palettes they offer, FNT fonts. They work on a byte span with
// its length and check every size a file declares against it; the library
// turns a refusal into the error number the game expects.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kemdx::formats {

enum class Parse { ok, bad, no_memory };

inline constexpr int fpg_codes = 1000;  // codes 1..999 of an FPG
// Offsets of width, height and number of points in a graphic record.
inline constexpr int r_width = 52, r_height = 56, r_points = 60;

// Fills table[0..999] with the entries of an FPG image of `len` bytes (the block
// must have 8 readable zero bytes after it). The walk ends at a code outside
// 1..999 or at an entry shorter than its header; an entry that lies is `bad`.
Parse parse_fpg(std::uint8_t* data, std::size_t len, std::uint8_t** table);

// True when the header is an 8-bit, one-plane, run-length PCX.
bool es_PCX(const std::uint8_t* data, std::size_t len);
// Decodes a PCX image into dst (w * h bytes); the palette, shifted to 6 bits in
// place, is left at *pal. `bad` when the data ends early.
Parse descomprime_PCX(std::uint8_t* data, std::size_t len, std::uint8_t* dst, std::int32_t w,
                      std::int32_t h, std::uint8_t** pal);
// Turns a MAP or accepted PCX file into a map block (record at block + 1330,
// allocated with malloc) and its 6-bit palette. For a MAP the file's bytes
// become the block.
Parse parse_map(std::vector<std::uint8_t>& file, std::uint8_t** block, std::uint8_t pal[768]);

// The palette a file offers (PAL, FPG, FNT, MAP, PCX); false if none.
bool palette_source(const std::uint8_t* data, std::size_t len, std::uint8_t pal[768]);

// What a font file says about itself.
struct FontMetrics {
    std::int32_t ancho = 0;    // average width of the characters that have one
    std::int32_t espacio = 0;  // advance of a character of width 0
    std::int32_t alto = 0;     // text box height
    std::uint32_t palette_crc = 0;
    std::int64_t length = 0;
};
// Checks an FNT image (glyphs inside the file, widths up to 255, heights and
// offsets within 16 bits, at least one character with a width).
Parse parse_fnt(const std::uint8_t* data, std::size_t len, FontMetrics* m);

}  // namespace kemdx::formats
