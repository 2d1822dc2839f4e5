// Byte layouts of the resource files (FPG, MAP, FNT, PAL, PCX, pack file) and
// writers for them. Shared by the player and the resource tools, so it uses
// neither SDL nor the VM: plain bytes in, plain bytes out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kemdx::formats {

using Bytes = std::vector<std::uint8_t>;

// Magics: three letters then 1A 0D 0A 00; the eighth byte is a version, ignored.
inline constexpr std::uint8_t magic_tail[4] = {0x1A, 0x0D, 0x0A, 0x00};
bool has_magic(const std::uint8_t* data, std::size_t len, const char* three);

// Layout constants.
inline constexpr int pal_offset = 8;           // palette in FPG, PAL and FNT files
inline constexpr int map_pal_offset = 48;      // palette in a MAP file
inline constexpr int ranges_bytes = 576;       // 16 colour ranges of 36 bytes
inline constexpr int fpg_first_entry = 1352;
inline constexpr int record_header = 64;       // graphic record up to the control points
inline constexpr int map_points_offset = 1392; // uint16 number of control points in a MAP
inline constexpr int map_header = 1394;        // first control point of a MAP
inline constexpr int map_lead = 1330;          // record begins this far into a map block
inline constexpr int fnt_table = 1356;         // 256 x {width, height, offset y, data offset}
inline constexpr int fnt_glyphs = 5452;        // first glyph byte
inline constexpr int pcx_header = 128;
inline constexpr int pack_header = 24;         // magic, three checksums, entry count
inline constexpr int pack_entry = 28;

// Little-endian reads and writes at any alignment.
inline std::int32_t rd32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<std::int32_t>(v);
}
inline std::int16_t rd16s(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return static_cast<std::int16_t>(v);
}
inline std::uint16_t rd16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void wr32(std::uint8_t* p, std::int32_t v) { std::memcpy(p, &v, 4); }
inline void wr16(std::uint8_t* p, std::int32_t v) {
    std::uint16_t u = static_cast<std::uint16_t>(v);
    std::memcpy(p, &u, 2);
}

// Checksum of a 768-byte palette: sum = (sum + b) * 2 over the bytes, 32-bit.
std::uint32_t palette_crc(const std::uint8_t* pal);

// Checksum that ties a pack file to a program: k = 2k ^ word over mem words 0..8.
std::int32_t program_checksum(const std::int32_t words[9]);
// The same from a compiled program's bytes (stub, header): option bits of word 0
// removed as the player does at load. False when the bytes are not a program.
bool program_checksum_of(const std::uint8_t* data, std::size_t len, std::int32_t* sum);

// One graphic as the writers take it: pixels row by row, palette indexes.
struct Point {
    std::int16_t x = 0, y = 0;
};
struct Image {
    int width = 0, height = 0;
    Bytes pixels;               // width * height
    std::vector<Point> points;  // control point 0 is the centre
    int code = 0;               // FPG code 1..999
    std::string description;    // up to 31 characters
};

// Whole files. `pal` is 768 bytes of 6-bit levels.
Bytes make_pal(const std::uint8_t* pal);
// A RIFF WAVE file (the 44-byte header, then the samples unchanged) of n bytes
// of PCM samples in the given format.
Bytes make_wav(int channels, int rate, int bits, const std::uint8_t* samples, std::size_t n);
Bytes make_map(const Image& img, const std::uint8_t* pal);
Bytes make_fpg(const std::vector<Image>& images, const std::uint8_t* pal);
// One glyph per character code; an Image of width 0 is a character without glyph.
// `offset_y[c]` is the glyph's vertical offset in the text box.
Bytes make_fnt(const std::vector<Image>& glyphs, const std::vector<int>& offset_y,
               const std::uint8_t* pal);
// ZSoft PCX, 8 bits, one plane. Runs of equal bytes (at most 63, never across
// a row end) are written as 192 + n then the value; a single byte as is when it
// is at most 63, else as C1 and the value. `line_bytes` is the stored row
// length (0: the width; more pads each row with zeros). `pal` has 6-bit levels
// and is written times 4 after the marker byte 12.
Bytes make_pcx(const std::uint8_t* pixels, int width, int height, const std::uint8_t* pal,
               int line_bytes = 0);
inline Bytes make_pcx(const Image& img, const std::uint8_t* pal, int line_bytes = 0) {
    return make_pcx(img.pixels.data(), img.width, img.height, pal, line_bytes);
}
// An 8-bit indexed PNG of the picture with a 6-bit palette (levels scaled to 8 bits).
Bytes make_png(const std::uint8_t* pixels, int width, int height, const std::uint8_t* pal);
// A MAP of one graphic given as a pixel span: code 1, no description, no points.
Bytes make_map(const std::uint8_t* pixels, int width, int height, const std::uint8_t* pal);

// Pack file: members are compressed with zlib. Names are stored upper case
// without directory. False (and *why) when a name does not fit 15 characters.
struct PackMember {
    std::string name;
    Bytes data;
};
bool make_pack(const std::vector<PackMember>& members, const std::int32_t checksums[3], Bytes* out,
               std::string* why);

// The upper-cased "NAME.EXT" a pack lookup compares (backslashes become '/').
std::string pack_name(const std::string& path);

// "DX" trailer: program length E, data pack length D, then the two bytes.
Bytes make_trailer(std::uint32_t program_len, std::uint32_t pack_len);

}  // namespace kemdx::formats
