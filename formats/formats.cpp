/*
 * Writes the resource files byte by byte into growing Bytes vectors: each make_ function lays down
 * a magic (three letters, the fixed tail, version byte 0), then the palette, the 576 bytes of
 * colour ranges and the format's own records, so the offsets named in formats.h follow from the
 * order of the appends. The private put helpers append little-endian fields, zero-padded text and
 * the ranges. make_pack adds zlib compression and a directory patched in place as members are
 * appended, and the checksum functions tie a pack to a program read through read_program.
 */
#include "formats/formats.h"

#include "formats/program.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>

namespace kemdx::formats {

// Only the three letters and the four tail bytes are compared, so any version byte is accepted;
// fewer than 7 bytes never match.
bool has_magic(const std::uint8_t* data, std::size_t len, const char* three) {
    return len >= 7 && std::memcmp(data, three, 3) == 0 && std::memcmp(data + 3, magic_tail, 4) == 0;
}

std::uint32_t palette_crc(const std::uint8_t* pal) {
    std::uint32_t sum = 0;
    // Unsigned arithmetic wraps at 32 bits; e.g. bytes 1 then 2 give (0 + 1) * 2 = 2, then (2 + 2)
    // * 2 = 8.
    for (int i = 0; i < 768; i++) sum = (sum + pal[i]) * 2u;
    return sum;
}

std::int32_t program_checksum(const std::int32_t words[9]) {
    std::uint32_t k = 0;
    // Each step doubles the running value and XORs in the next word; e.g. words 1, 1 then seven
    // zeros give 1, then 2 ^ 1 = 3, then 3 doubled seven times = 384.
    for (int i = 0; i < 9; i++) k = (k * 2u) ^ static_cast<std::uint32_t>(words[i]);
    return static_cast<std::int32_t>(k);
}

bool program_checksum_of(const std::uint8_t* data, std::size_t len, std::int32_t* sum) {
    ProgramContainer c;
    // Any non-empty result from read_program counts as failure and leaves *sum unset.
    if (!read_program(data, len, &c).empty()) return false;
    // Only the bits of word 0 outside option_bits take part in the checksum.
    c.header[0] = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.header[0]) & ~option_bits);
    *sum = program_checksum(c.header);
    return true;
}

namespace {

// With the version byte the magic is 8 bytes, so the first data byte lands at offset 8, where
// pal_offset expects the palette.
void put_magic(Bytes& b, const char* three) {
    b.insert(b.end(), three, three + 3);
    b.insert(b.end(), magic_tail, magic_tail + 4);
    b.push_back(0);  // version
}

void put32(Bytes& b, std::int32_t v) {
    std::uint8_t t[4];
    wr32(t, v);
    b.insert(b.end(), t, t + 4);
}

void put16(Bytes& b, std::int32_t v) {
    std::uint8_t t[2];
    wr16(t, v);
    b.insert(b.end(), t, t + 2);
}

// The 16 colour ranges the player writes: count 16, flags 0, 32 copies of 16 * i.
void put_ranges(Bytes& b) {
    for (int i = 0; i < 16; i++) {
        b.push_back(16);
        b.insert(b.end(), 3, 0);
        b.insert(b.end(), 32, static_cast<std::uint8_t>(16 * i));
    }
}

// Writes exactly n bytes: at most n - 1 characters of s, then zeros, so the field always ends in a
// zero; e.g. a 5-character description in 32 bytes is followed by 27 zeros. n must be at least 1.
void put_text(Bytes& b, const std::string& s, std::size_t n) {
    std::size_t k = std::min(s.size(), n - 1);
    b.insert(b.end(), s.begin(), s.begin() + static_cast<long>(k));
    b.insert(b.end(), n - k, 0);
}

}  // namespace

Bytes make_wav(int channels, int rate, int bits, const std::uint8_t* samples, std::size_t n) {
    // The RIFF size is n + 36, the 44-byte header less its first 8 bytes; the byte rate is rate *
    // channels * bits / 8 (22050 Hz, mono, 8 bits gives 22050) and the block align channels * bits
    // / 8.
    Bytes w(44 + n);
    std::memcpy(&w[0], "RIFF", 4);
    wr32(&w[4], static_cast<std::int32_t>(n + 36));
    std::memcpy(&w[8], "WAVEfmt ", 8);
    wr32(&w[16], 16);
    wr16(&w[20], 1);  // PCM
    wr16(&w[22], channels);
    wr32(&w[24], rate);
    wr32(&w[28], rate * channels * bits / 8);
    wr16(&w[32], channels * bits / 8);
    wr16(&w[34], bits);
    std::memcpy(&w[36], "data", 4);
    wr32(&w[40], static_cast<std::int32_t>(n));
    if (n) std::memcpy(&w[44], samples, n);
    return w;
}

Bytes make_pal(const std::uint8_t* pal) {
    Bytes b;
    put_magic(b, "pal");
    b.insert(b.end(), pal, pal + 768);
    put_ranges(b);
    return b;
}

// Offsets follow from the appends: width at 8, height at 10, the 32-bit 1 at 12, description at
// 16, palette at 48 (map_pal_offset), ranges up to 1392 where the point count sits
// (map_points_offset), points from 1394 (map_header), then the pixels.
Bytes make_map(const Image& img, const std::uint8_t* pal) {
    Bytes b;
    put_magic(b, "map");
    put16(b, img.width);
    put16(b, img.height);
    put32(b, 1);
    put_text(b, img.description, 32);
    b.insert(b.end(), pal, pal + 768);
    put_ranges(b);
    put16(b, static_cast<std::int32_t>(img.points.size()));
    for (const Point& p : img.points) {
        put16(b, p.x);
        put16(b, p.y);
    }
    b.insert(b.end(), img.pixels.begin(), img.pixels.end());
    return b;
}

// Records start right after the ranges at 8 + 768 + 576 = 1352 (fpg_first_entry), one per image in
// the given order; no terminator is appended.
Bytes make_fpg(const std::vector<Image>& images, const std::uint8_t* pal) {
    Bytes b;
    put_magic(b, "fpg");
    b.insert(b.end(), pal, pal + 768);
    put_ranges(b);
    for (const Image& img : images) {
        // The length counts the 64-byte record header (code, length, description, 12 zero bytes,
        // width, height, point count), 4 bytes per point and the pixels; a 10x10 graphic with one
        // point gives 64 + 4 + 100 = 168.
        std::int32_t len = record_header + 4 * static_cast<std::int32_t>(img.points.size()) +
                           img.width * img.height;
        put32(b, img.code);
        put32(b, len);
        put_text(b, img.description, 32);
        put_text(b, "", 12);
        put32(b, img.width);
        put32(b, img.height);
        put32(b, static_cast<std::int32_t>(img.points.size()));
        for (const Point& p : img.points) {
            put16(b, p.x);
            put16(b, p.y);
        }
        b.insert(b.end(), img.pixels.begin(), img.pixels.end());
    }
    return b;
}

Bytes make_fnt(const std::vector<Image>& glyphs, const std::vector<int>& offset_y,
               const std::uint8_t* pal) {
    Bytes b;
    put_magic(b, "fnt");
    b.insert(b.end(), pal, pal + 768);
    // Here the ranges are left as 576 zero bytes; with the zero word after them the glyph table
    // starts at 1356 (fnt_table).
    b.insert(b.end(), ranges_bytes, 0);
    put32(b, 0);
    Bytes data;
    // The 256 entries of 16 bytes end at 5452 (fnt_glyphs), so offsets into data can be written
    // before data is appended. A glyph with zero width or height stores offset 0 and no pixels,
    // and codes past glyphs.size() get width and height 0.
    for (int c = 0; c < 256; c++) {
        const Image* g = c < static_cast<int>(glyphs.size()) ? &glyphs[c] : nullptr;
        int w = g ? g->width : 0, h = g ? g->height : 0;
        put32(b, w);
        put32(b, h);
        put32(b, c < static_cast<int>(offset_y.size()) ? offset_y[c] : 0);
        put32(b, w > 0 && h > 0 ? fnt_glyphs + static_cast<std::int32_t>(data.size()) : 0);
        if (w > 0 && h > 0) data.insert(data.end(), g->pixels.begin(), g->pixels.end());
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Header: manufacturer byte 10, version 5, encoding 1, 8 bits, one plane, window 0..width-1 by
// 0..height-1, the stored line length at 66; then each row encoded to `line` bytes, then the
// palette.
Bytes make_pcx(const std::uint8_t* pixels, int width, int height, const std::uint8_t* pal,
               int line_bytes) {
    const int line = line_bytes > width ? line_bytes : width;
    Bytes b(pcx_header, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = 1;
    b[3] = 8;
    wr16(&b[8], width - 1);
    wr16(&b[10], height - 1);
    wr16(&b[12], width);
    wr16(&b[14], height);
    b[65] = 1;
    wr16(&b[66], line);
    wr16(&b[70], width);
    wr16(&b[72], height);
    // Reserves the worst case: two bytes per stored pixel, plus the marker and the palette.
    b.reserve(pcx_header + 2 * static_cast<std::size_t>(line) * static_cast<std::size_t>(height) + 769);
    for (int y = 0; y < height; y++) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        // Columns past the width read as 0, so the padding up to `line` is encoded like any other
        // byte.
        auto at = [&](int x) -> std::uint8_t { return x < width ? row[x] : 0; };
        for (int x = 0; x < line;) {
            std::uint8_t v = at(x);
            int n = 1;
            while (x + n < line && n < 63 && at(x + n) == v) n++;
            if (n >= 2) {
                b.push_back(static_cast<std::uint8_t>(192 + n));
                b.push_back(v);
            } else if (v > 63) {
                b.push_back(0xC1);
                b.push_back(v);
            } else {
                b.push_back(v);
            }
            x += n;
        }
    }
    b.push_back(12);
    // Levels are multiplied by 4 into 8 bits, 63 becoming 252.
    for (int i = 0; i < 768; i++) b.push_back(static_cast<std::uint8_t>(pal[i] * 4));
    return b;
}

Bytes make_map(const std::uint8_t* pixels, int width, int height, const std::uint8_t* pal) {
    Image img;
    img.width = width;
    img.height = height;
    // The Image has no pixels, so this block ends after the empty point list and the span of width
    // * height bytes is appended right there.
    Bytes b = make_map(img, pal);
    b.insert(b.end(), pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    return b;
}

// E.g. data\gfx\hero.fpg becomes HERO.FPG; a path ending in a slash gives an empty name, which
// make_pack refuses.
std::string pack_name(const std::string& path) {
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    std::size_t slash = p.rfind('/');
    if (slash != std::string::npos) p = p.substr(slash + 1);
    for (char& c : p) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return p;
}

bool make_pack(const std::vector<PackMember>& members, const std::int32_t checksums[3], Bytes* out,
               std::string* why) {
    Bytes b;
    put_magic(b, "dat");
    for (int i = 0; i < 3; i++) put32(b, checksums[i]);
    put32(b, static_cast<std::int32_t>(members.size()));
    std::size_t dir = b.size();
    // Entries are zero-filled so each 16-byte name field keeps a zero after a name of at most 15
    // characters; the offset goes at 16, the compressed length at 20 and the plain length at 24.
    b.resize(dir + pack_entry * members.size(), 0);
    for (std::size_t i = 0; i < members.size(); i++) {
        std::string name = pack_name(members[i].name);
        if (name.empty() || name.size() > 15) {
            *why = "member name must be 1 to 15 characters: " + name;
            return false;
        }
        uLongf clen = compressBound(members[i].data.size());
        Bytes z(clen);
        // Level 9 into a buffer of compressBound size; on any failure *out is left as it was.
        if (compress2(z.data(), &clen, members[i].data.data(), members[i].data.size(), 9) != Z_OK) {
            *why = "cannot compress " + name;
            return false;
        }
        std::uint8_t* e = &b[dir + pack_entry * i];
        std::memcpy(e, name.data(), name.size());
        // The size before the insert is the absolute offset where this member's compressed data
        // begins.
        wr32(e + 16, static_cast<std::int32_t>(b.size()));
        wr32(e + 20, static_cast<std::int32_t>(clen));
        wr32(e + 24, static_cast<std::int32_t>(members[i].data.size()));
        b.insert(b.end(), z.begin(), z.begin() + static_cast<long>(clen));
    }
    *out = std::move(b);
    return true;
}

Bytes make_trailer(std::uint32_t program_len, std::uint32_t pack_len) {
    Bytes b(10);
    wr32(&b[0], static_cast<std::int32_t>(program_len));
    wr32(&b[4], static_cast<std::int32_t>(pack_len));
    b[8] = 'D';
    b[9] = 'X';
    return b;
}

}  // namespace kemdx::formats
