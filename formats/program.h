// The compiled program's container: a 16-bit stub, a header of ten 32-bit
// words and one zlib stream holding the image. One decoder for the player, the
// assembler, the disassembler and the pack-file checksum.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kemdx::formats {

inline constexpr std::size_t stub_small = 602;    // third byte 0x6A
inline constexpr std::size_t stub_large = 11984;  // third byte 0x90
inline constexpr int program_header_words = 10;
// Option bits of header word 0 that the loader takes off before the kind is read.
inline constexpr std::uint32_t option_bits = 0x80u | 0x200u | 0x400u;
inline constexpr std::uint32_t option_ignore_errors = 0x200u;

// The third byte that marks a stub of `stub` bytes (0 for any other length).
std::uint8_t stub_marker(std::size_t stub);

struct ProgramContainer {
    std::size_t stub = 0;                         // bytes before the header
    std::int32_t header[program_header_words] = {};
    const std::uint8_t* image = nullptr;          // the zlib stream
    std::size_t image_len = 0;
};

// Finds the stub and reads the header; "" on success, else why not.
std::string read_program(const std::uint8_t* data, std::size_t len, ProgramContainer* out);

}  // namespace kemdx::formats
