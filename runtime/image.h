// The compiled program: the container it comes in, its header, and its image in mem.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kemdx::runtime {

inline constexpr std::int64_t max_mem_words = std::int64_t{1} << 26;  // 256 MiB of mem at most

// The longest compiled program that can fit mem: the large stub, the header and
// a zlib stream of the largest image that does not compress at all. Longer
// files are refused before they are read.
std::int64_t max_program_bytes();

// Sizes derived from the header. Returns "" or why the header is refused.
std::string program_sizes(const std::int32_t h[10], std::int32_t* iloc_len, std::int32_t* imem_max);

// Loads a compiled program (stub, header, zlib stream; bytes after the stream are
// ignored) into a newly allocated mem and applies the option bits.
// Returns "" or why the program is refused.
std::string load_program(const std::uint8_t* data, std::size_t len);

// Copies the arguments after the program name into the argument area, argc and argv.
// At most ten are passed; strings that do not fit the 258-word area are cut short.
void copy_arguments(int count, const char* const* args);

// Locates the compiled program inside a player file: the "DX" trailer gives the
// lengths E (program) and D (data pack). Returns false when the file carries none.
struct Trailer {
    std::uint32_t program_len = 0;
    std::uint32_t pack_len = 0;
};
bool read_trailer(const std::string& path, Trailer* t, std::int64_t* file_len);

// Player entry: everything from the command line to the end of the run.
int player_main(int argc, char** argv);

}  // namespace kemdx::runtime
