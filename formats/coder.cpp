/*
 * Produces a keyed byte stream that scrambles and unscrambles data, and reads the numbered text
 * table stored at the tail of a file. read_text_table finds the table through the length word in
 * the file's last four bytes and passes the bytes to parse_text_table. That parser first
 * unscrambles them with coder when they start with the marker, then walks numbers, quoted texts
 * and comments.
 */
#include "formats/coder.h"

#include <cstdio>
#include <cstring>

namespace kemdx::formats {

// Each pool byte starts as one of the four little-endian bytes of length, repeated 32 times. The
// key is XORed over the front, byte 127 is masked into 0..127 to serve as the position, and the
// first 2048 outputs are discarded. With length 5 and an empty key the position is 0 and pool byte
// 0 is 5, so the first raw rndb moves to 5 and raises pool byte 5 from 0 to 1.
void RndCoder::init_rnd_coder(std::int32_t length, std::string_view key) {
    const auto v = static_cast<std::uint32_t>(length);
    for (int w = 0; w < 32; w++)
        for (int b = 0; b < 4; b++) seed_coder[4 * w + b] = static_cast<std::uint8_t>(v >> (8 * b));
    for (std::size_t i = 0; i < key.size() && i < 127 && key[i] != 0; i++)
        seed_coder[i] ^= static_cast<std::uint8_t>(key[i]);
    seed_coder[127] &= 127;
    for (int i = 0; i < 2048; i++) rndb();
}

// Advances the position by the pool byte it points at. Mapping 127 to 0 keeps the new position
// inside the pool 0..126. The pool byte there then grows by the old position plus one and is
// returned.
std::uint8_t RndCoder::rndb() {
    const unsigned i = seed_coder[127];
    unsigned a = (i + seed_coder[i]) & 127;
    if (a == 127) a = 0;
    seed_coder[127] = static_cast<std::uint8_t>(a);
    seed_coder[a] = static_cast<std::uint8_t>(i + seed_coder[a] + 1);
    return seed_coder[a];
}

void coder(std::uint8_t* data, std::size_t n, std::int32_t seed, std::string_view key) {
    RndCoder c;
    c.init_rnd_coder(seed, key);
    for (std::size_t k = 0; k < n; k++) data[k] ^= c.rndb();
}

TextTable parse_text_table(std::vector<std::uint8_t> bytes) {
    TextTable t;
    std::size_t p = 0;
    const std::size_t end = bytes.size();
    // The four marker bytes are skipped and the rest is unscrambled in place, seeded with its own
    // length. bytes is passed by value, so the caller's buffer is left as it was.
    if (end >= 4 && std::memcmp(bytes.data(), "Zk!\0", 4) == 0) {
        p = 4;
        coder(bytes.data() + 4, end - 4, static_cast<std::int32_t>(end - 4), "mavo");
    }
    int numero = 0;
    while (p < end) {
        std::uint8_t c = bytes[p];
        if (c >= '0' && c <= '9') {
            // Saturates, so a long run of digits cannot overflow; past 255 means 0.
            long n = 0;
            while (p < end && bytes[p] >= '0' && bytes[p] <= '9') {
                if (n <= 255) n = n * 10 + (bytes[p] - '0');
                p++;
            }
            numero = n > 255 ? 0 : static_cast<int>(n);
        } else if (c == '"') {
            std::string s;
            p++;
            while (p < end && bytes[p] != '"' && bytes[p] != 13) {
                // A backslash that is the very last byte is dropped.
                if (bytes[p] == '\\' && p + 1 < end) {
                    std::uint8_t x = bytes[++p];
                    if (x == 'n')
                        s += "\r\n";
                    else if (x == '#')
                        s += '\r';
                    else
                        s += static_cast<char>(x);
                } else if (bytes[p] != '\\') {
                    s += static_cast<char>(bytes[p]);
                }
                p++;
            }
            if (p < end) p++;  // the closing quote or carriage return
            if (numero < max_table_texts) {
                t.present[numero] = true;
                t.text[numero] = std::move(s);
            }
            // A text with no number before it takes the next slot, so two texts after 7 fill 7 and
            // 8; once numero reaches 256 every further text is dropped.
            if (numero < max_table_texts) numero++;
        } else if (c == '#') {
            while (p < end && bytes[p] != 13) p++;
        } else {
            p++;
        }
    }
    return t;
}

TextTable read_text_table(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    std::vector<std::uint8_t> bytes;
    std::uint8_t tail[4];
    bool ok = false;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long size = std::ftell(f);
        if (size >= 4 && std::fseek(f, size - 4, SEEK_SET) == 0 && std::fread(tail, 1, 4, f) == 4) {
            std::int64_t len = static_cast<std::int32_t>(static_cast<std::uint32_t>(tail[0]) | tail[1] << 8 |
                                                         tail[2] << 16 | static_cast<std::uint32_t>(tail[3]) << 24);
            // The word is read as signed, so a set top bit is rejected. A 100-byte file ending in
            // the word 20 gives its bytes 76..95. A short read keeps whatever arrived and still
            // parses it.
            if (len >= 0 && len + 4 <= size && std::fseek(f, static_cast<long>(size - 4 - len), SEEK_SET) == 0) {
                bytes.resize(static_cast<std::size_t>(len));
                bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
                ok = true;
            }
        }
    }
    std::fclose(f);
    return ok ? parse_text_table(std::move(bytes)) : TextTable{};
}

}  // namespace kemdx::formats
