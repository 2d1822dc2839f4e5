// Files a game encodes with a key ("dj!") or compresses ("zx!"): their layouts,
// writers and readers. Pure bytes: no VM, no files; zlib for compression.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kemdx::formats {

inline constexpr std::uint8_t encoded_magic[8] = {'d', 'j', '!', 0x1A, 0x0D, 0x0A, 0xFF, 0x00};
inline constexpr std::uint8_t compressed_magic[8] = {'z', 'x', '!', 0x1A, 0x0D, 0x0A, 0xFF, 0x00};
inline constexpr int packed_header = 8;   // the magic
inline constexpr int zx_data = 12;        // magic + uint32 plain length
// An encoded file's stream is seeded with its payload length plus this.
inline constexpr std::int32_t encoded_seed_bias = 1133;

bool is_encoded(const std::uint8_t* data, std::size_t n);
bool is_compressed(const std::uint8_t* data, std::size_t n);

// The plain bytes scrambled in place with the encoded-file stream (both ways).
void code_payload(std::uint8_t* data, std::size_t n, std::string_view key);

enum class Packed {
    ok,
    left_alone,  // nothing to do: already in (or not in) that form, or no gain
    failed,      // no memory, or the stream is damaged or lies about its length
};

// "zx!" file of `plain` into *out; left_alone when it is one already or when the
// stream would not be at least 13 bytes shorter than the plain file.
Packed compress_zx(const std::uint8_t* plain, std::size_t n, std::vector<std::uint8_t>* out);
// The plain bytes of a "zx!" file into *out; left_alone when it is not one.
// The stored length is believed only when the stream inflates to exactly it.
Packed uncompress_zx(const std::uint8_t* file, std::size_t n, std::vector<std::uint8_t>* out);

}  // namespace kemdx::formats
