// Screenshots as indexed PNG: signature, IHDR, PLTE, one IDAT, IEND.
#include <zlib.h>

#include "formats/formats.h"

namespace kemdx::formats {

namespace {

// Appends a big-endian data length, then the type, the data and a CRC-32 over type and data only;
// start is taken after the length bytes so the CRC leaves them out.
void png_chunk(Bytes& out, const char type[4], const Bytes& data) {
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    for (int k = 3; k >= 0; k--) out.push_back(static_cast<std::uint8_t>(n >> (8 * k)));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    for (int k = 3; k >= 0; k--) out.push_back(static_cast<std::uint8_t>(crc >> (8 * k)));
}

}  // namespace

// pixels holds width * height palette indexes row by row, and pal holds 768 bytes of 6-bit RGB
// triples; an empty result means compress failed.
Bytes make_png(const std::uint8_t* pixels, int width, int height, const std::uint8_t* pal) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes out(signature, signature + 8);
    Bytes ihdr;
    for (std::uint32_t v : {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)})
        for (int k = 3; k >= 0; k--) ihdr.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});  // 8 bits, indexed, deflate, no filter, no interlace
    png_chunk(out, "IHDR", ihdr);
    Bytes plte(768);
    for (int k = 0; k < 768; k++) {
        // Widens 6-bit levels to 8 bits by repeating the top bits in the low ones: 63 gives 252 |
        // 3 = 255, and 32 gives 128 | 2 = 130.
        const int v = pal[k] & 63;
        plte[k] = static_cast<std::uint8_t>(v << 2 | v >> 4);
    }
    png_chunk(out, "PLTE", plte);
    // Each row: filter byte 0, then its pixels.
    const std::size_t w = static_cast<std::size_t>(width);
    Bytes raw;
    // Each row is one filter byte plus width pixels, so 320 by 200 gives 64200 bytes.
    raw.reserve((w + 1) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; y++) {
        raw.push_back(0);
        raw.insert(raw.end(), pixels + w * static_cast<std::size_t>(y), pixels + w * static_cast<std::size_t>(y + 1));
    }
    // compressBound sizes z for the worst case; z is then cut to the stream's real length.
    uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
    Bytes z(zlen);
    if (compress(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) return {};
    z.resize(zlen);
    png_chunk(out, "IDAT", z);
    png_chunk(out, "IEND", {});
    return out;
}

}  // namespace kemdx::formats
