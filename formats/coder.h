// The keyed byte generator that scrambles encoded files, `encode` blocks and the
// text table, and the text table's reader. Pure bytes: no VM, no files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kemdx::formats {

// Generator state: bytes 0..126 are the pool, byte 127 the position. Stored
// files depend on every byte of this stream, so its arithmetic never changes.
struct RndCoder {
    std::uint8_t seed_coder[128] = {};

    // Seeds from a 32-bit value and a key (at most 127 characters, stops at a
    // zero byte); an empty key leaves the seeding to `length` alone.
    void init_rnd_coder(std::int32_t length, std::string_view key);
    // The next byte of the stream.
    std::uint8_t rndb();
};

// XORs n bytes with the stream seeded by (seed, key); a second pass restores them.
void coder(std::uint8_t* data, std::size_t n, std::int32_t seed, std::string_view key);

// The numbered texts of a text table; capacity fixed by its one-byte numbers.
inline constexpr int max_table_texts = 256;
struct TextTable {
    bool present[max_table_texts] = {};
    std::string text[max_table_texts];
};

// Parses table bytes (after the length word has been taken off): an optional
// scrambled marker "Zk!" 0, numbers, quoted texts with \n, \# and \x escapes,
// and '#' comments. Texts numbered past 255 are dropped.
TextTable parse_text_table(std::vector<std::uint8_t> bytes);

// The table appended to a file whose last four bytes give its length; an empty
// table when the file cannot be read or the length does not fit the file.
TextTable read_text_table(const std::string& path);

}  // namespace kemdx::formats
