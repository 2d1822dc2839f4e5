/*
 * Checks and unpacks graphic resources held in memory: parse_fpg indexes an FPG's records by code,
 * parse_map turns a MAP, or a PCX decoded by descomprime_PCX, into a malloc'd block laid out as a
 * graphic record, palette_source takes a 6-bit palette from any of these formats, and parse_fnt
 * checks a font table and derives its metrics. Sizes read from the bytes are widened to 64 bits
 * before the arithmetic that checks them against the length.
 */
#include "formats/graphics.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "formats/formats.h"

namespace kemdx::formats {

Parse parse_fpg(std::uint8_t* data, std::size_t len, std::uint8_t** table) {
    if (!has_magic(data, len, "fpg") || len < fpg_first_entry) return Parse::bad;
    // Collected locally and copied to table only when the walk ends without a refusal, so a bad
    // file leaves table untouched; index 0 stays null, and a code seen twice keeps its last
    // record.
    std::uint8_t* found[fpg_codes] = {};
    std::size_t off = fpg_first_entry;
    // The 8 zero bytes after the image end the list of a file that ends cleanly.
    while (off < len) {
        std::int32_t code = rd32(data + off);
        if (code < 1 || code >= fpg_codes) break;
        if (len - off < record_header) return Parse::bad;
        std::int32_t length = rd32(data + off + 4);
        if (length < record_header) break;  // a walk that cannot advance ends here
        std::int64_t w = rd32(data + off + r_width), h = rd32(data + off + r_height);
        std::int64_t points = rd32(data + off + r_points);
        if (w < 1 || h < 1 || points < 0) return Parse::bad;
        std::int64_t need = record_header + 4 * points + w * h;
        // E.g. a 10x10 graphic with one point needs 64 + 4 + 100 = 168, so a declared length of
        // 160 is bad, while 200 is accepted and skipped whole.
        if (need > length || static_cast<std::uint64_t>(length) > len - off) return Parse::bad;
        found[code] = data + off;
        off += static_cast<std::size_t>(length);
    }
    std::memcpy(table, found, sizeof found);
    return Parse::ok;
}

bool es_PCX(const std::uint8_t* data, std::size_t len) {
    // Checks encoding 1, 8 bits per pixel and one plane; the manufacturer and version bytes are
    // not looked at.
    return len >= pcx_header && data[2] == 1 && data[3] == 8 && data[65] == 1;
}

Parse descomprime_PCX(std::uint8_t* data, std::size_t len, std::uint8_t* dst, std::int32_t w,
                    std::int32_t h, std::uint8_t** pal) {
    const std::int64_t line = rd16s(data + 66);  // one plane: line bytes = bytes per line
    // total counts coded bytes, `line` per row including padding, while pixels is what dst holds.
    // The loop ends on the first run taking decoded past total, which in a file ending in marker
    // 12 is that marker, leaving pos on the palette. E.g. w = 3, h = 1, line = 4: C4 07 makes
    // in_line reach 4 and the run is cut to 3; the next byte 0C makes decoded 5 > 4, run 0, and
    // the loop stops.
    const std::int64_t total = line * h, pixels = static_cast<std::int64_t>(w) * h;
    std::memset(dst, 0, static_cast<std::size_t>(pixels));
    std::size_t pos = pcx_header;
    std::int64_t decoded = 0, in_line = 0, out = 0;
    for (;;) {
        if (pos >= len) return Parse::bad;
        std::uint8_t b = data[pos++], v = b;
        std::int64_t n = 1;
        if ((b & 0xC0) == 0xC0) {
            if (pos >= len) return Parse::bad;
            n = b & 0x3F;
            v = data[pos++];
        }
        decoded += n;
        in_line += n;
        std::int64_t run = n;
        bool last = decoded > total;
        if (last) {
            run = n - (decoded - total);
        } else if (in_line == line) {
            run -= line - w;  // the padding at the end of the line
            in_line = 0;
        }
        // Clamping keeps writes within dst's w * h bytes and turns a negative run into nothing.
        run = std::max<std::int64_t>(0, std::min(run, pixels - out));
        std::memset(dst + out, v, static_cast<std::size_t>(run));
        out += run;
        if (last) break;
    }
    if (len - pos < 768) return Parse::bad;
    // The shift to 6 bits changes the caller's bytes, so decoding the same data twice shifts the
    // palette twice.
    for (std::size_t i = 0; i < 768; i++) data[pos + i] >>= 2;
    *pal = data + pos;
    return Parse::ok;
}

Parse parse_map(std::vector<std::uint8_t>& file, std::uint8_t** block, std::uint8_t pal[768]) {
    *block = nullptr;
    std::uint8_t* d = file.data();
    std::size_t len = file.size();
    if (has_magic(d, len, "map")) {
        if (len < map_header) return Parse::bad;
        std::int64_t w = rd16(d + 8), h = rd16(d + 10), points = rd16(d + map_points_offset);
        if (w < 1 || h < 1 || map_header + 4 * points + w * h > static_cast<std::int64_t>(len))
            return Parse::bad;
        // The whole file becomes the block; width, height and point count are then written as
        // 32-bit fields at 1330 + 52, 56 and 60, so block + 1330 reads as a record whose 64-byte
        // header ends at 1394, where the control points already lie.
        auto* b = static_cast<std::uint8_t*>(std::malloc(len));
        if (!b) return Parse::no_memory;
        std::memcpy(b, d, len);
        std::memcpy(pal, d + map_pal_offset, 768);
        wr32(b + map_lead + r_width, static_cast<std::int32_t>(w));
        wr32(b + map_lead + r_height, static_cast<std::int32_t>(h));
        wr32(b + map_lead + r_points, static_cast<std::int32_t>(points));
        *block = b;
        return Parse::ok;
    }
    if (!es_PCX(d, len)) return Parse::bad;
    // Width and height come from the window: xmax - xmin + 1 and ymax - ymin + 1, read from bytes
    // 8, 4, 10 and 6.
    std::int32_t w = rd16s(d + 8) - rd16s(d + 4) + 1, h = rd16s(d + 10) - rd16s(d + 6) + 1;
    std::int64_t line = rd16s(d + 66);
    // A run codes at most 63 bytes in two: data too short for the image is a lie.
    if (w < 1 || h < 1 || line < w || line * h > 63 * static_cast<std::int64_t>(len - pcx_header))
        return Parse::bad;
    // Same layout as a MAP block: pixels start at 1394, right after the record header, with a
    // point count of 0.
    auto* b = static_cast<std::uint8_t*>(std::malloc(map_header + static_cast<std::size_t>(w) * h));
    if (!b) return Parse::no_memory;
    std::uint8_t* p = nullptr;
    Parse r = descomprime_PCX(d, len, b + map_header, w, h, &p);
    if (r != Parse::ok) {
        // On a failed decode the block is freed and *block stays null.
        std::free(b);
        return r;
    }
    std::memcpy(pal, p, 768);
    wr32(b + map_lead + r_width, w);
    wr32(b + map_lead + r_height, h);
    wr32(b + map_lead + r_points, 0);
    *block = b;
    return Parse::ok;
}

bool palette_source(const std::uint8_t* d, std::size_t len, std::uint8_t pal[768]) {
    std::size_t at;
    if (has_magic(d, len, "pal") || has_magic(d, len, "fpg") || has_magic(d, len, "fnt"))
        at = pal_offset;
    else if (has_magic(d, len, "map"))
        at = map_pal_offset;
    else if (es_PCX(d, len) && len >= pcx_header + 768) {
        // A PCX's palette is taken from its last 768 bytes and shifted to 6 bits into pal, leaving
        // the file unchanged; the other formats are copied as stored.
        for (int i = 0; i < 768; i++) pal[i] = d[len - 768 + i] >> 2;
        return true;
    } else
        return false;
    if (len < at + 768) return false;
    std::memcpy(pal, d + at, 768);
    return true;
}

Parse parse_fnt(const std::uint8_t* d, std::size_t len, FontMetrics* m) {
    if (!has_magic(d, len, "fnt") || len < fnt_glyphs) return Parse::bad;
    std::int64_t sum = 0, count = 0, height = 0;
    for (int c = 0; c < 256; c++) {
        const std::uint8_t* e = d + fnt_table + 16 * c;
        std::int64_t w = rd32(e), h = rd32(e + 4), oy = rd32(e + 8), off = rd32(e + 12);
        // Glyphs are at most 255 wide; heights and offsets are kept to 16 bits so
        // the text box arithmetic cannot overflow.
        if (w < 0 || w > 255 || h < 0 || h > 65535 || oy < 0 || oy > 65535) return Parse::bad;
        // Glyph data is checked only for characters with both a width and a height; their pixels
        // must lie between 5452 and the end of the file.
        if (w > 0 && h > 0 && (off < fnt_glyphs || off + w * h > static_cast<std::int64_t>(len)))
            return Parse::bad;
        if (w > 0) {
            sum += w;
            count++;
        }
        if (h > 0 && h + oy > height) height = h + oy;
    }
    // No character with a width: no average width, not a usable font.
    if (count == 0) return Parse::bad;
    *m = FontMetrics{};
    // E.g. glyphs 8x10 at offset 2 and 10x12 at offset 0 give ancho (8 + 10) / 2 = 9, espacio 4
    // and alto, the deepest h + oy, 12.
    m->ancho = static_cast<std::int32_t>(sum / count);
    m->espacio = m->ancho / 2;
    m->alto = static_cast<std::int32_t>(height);
    m->palette_crc = palette_crc(d + pal_offset);
    m->length = static_cast<std::int64_t>(len);
    return Parse::ok;
}

}  // namespace kemdx::formats
