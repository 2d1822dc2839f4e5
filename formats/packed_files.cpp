#include "formats/packed_files.h"

#include <zlib.h>

#include <cstring>
#include <exception>
#include <new>

#include "formats/coder.h"

namespace kemdx::formats {

bool is_encoded(const std::uint8_t* data, std::size_t n) {
    return n >= packed_header && std::memcmp(data, encoded_magic, packed_header) == 0;
}

bool is_compressed(const std::uint8_t* data, std::size_t n) {
    return n >= packed_header && std::memcmp(data, compressed_magic, packed_header) == 0;
}

void code_payload(std::uint8_t* data, std::size_t n, std::string_view key) {
    coder(data, n, static_cast<std::int32_t>(static_cast<std::uint32_t>(n) + encoded_seed_bias), key);
}

Packed compress_zx(const std::uint8_t* plain, std::size_t n, std::vector<std::uint8_t>* out) {
    if (is_compressed(plain, n)) return Packed::left_alone;
    // The stored length is 32 bits and zlib counts in uLong.
    if (n > 0xFFFFFFFFu || n < zx_data + 1) return n < zx_data + 1 ? Packed::left_alone : Packed::failed;
    try {
        uLongf cap = compressBound(static_cast<uLong>(n));
        out->assign(zx_data + static_cast<std::size_t>(cap), 0);
        // With room for the bound, zlib fails only for want of memory.
        const int r = compress(out->data() + zx_data, &cap, plain, static_cast<uLong>(n));
        if (r != Z_OK || cap >= n - zx_data) {
            out->clear();
            return r != Z_OK ? Packed::failed : Packed::left_alone;
        }
        out->resize(zx_data + static_cast<std::size_t>(cap));
    } catch (const std::exception&) {  // bad_alloc, or length_error where size_t is 32 bits
        out->clear();
        return Packed::failed;
    }
    std::memcpy(out->data(), compressed_magic, packed_header);
    const auto len = static_cast<std::uint32_t>(n);
    for (int b = 0; b < 4; b++) (*out)[packed_header + b] = static_cast<std::uint8_t>(len >> (8 * b));
    return Packed::ok;
}

Packed uncompress_zx(const std::uint8_t* file, std::size_t n, std::vector<std::uint8_t>* out) {
    out->clear();
    if (!is_compressed(file, n)) return Packed::left_alone;
    if (n < zx_data) return Packed::failed;
    const std::uint32_t len = static_cast<std::uint32_t>(file[8]) | static_cast<std::uint32_t>(file[9]) << 8 |
                              static_cast<std::uint32_t>(file[10]) << 16 | static_cast<std::uint32_t>(file[11]) << 24;
    // Deflate packs at most about 1032 to 1: a larger length is a lie, refused
    // before anything of that size is made.
    const std::uint64_t packed = n - zx_data;
    if (len > packed * 1032 + 64) return Packed::failed;
    try {
        out->resize(len);
        uLongf got = len;
        // A zero-length buffer still needs a valid pointer for zlib.
        std::uint8_t dummy;
        int r = uncompress(len ? out->data() : &dummy, &got, file + zx_data, static_cast<uLong>(packed));
        if (r != Z_OK || got != len) {
            out->clear();
            return Packed::failed;
        }
    } catch (const std::bad_alloc&) {
        out->clear();
        return Packed::failed;
    }
    return Packed::ok;
}

}  // namespace kemdx::formats
