/*
 * Recognizes a compiled program by its stub's third byte and checks that the whole header follows
 * the stub. It then reads the header words and points the container at the image bytes after them,
 * with no copy.
 */
#include "formats/program.h"

#include "formats/formats.h"

namespace kemdx::formats {

std::uint8_t stub_marker(std::size_t stub) {
    return stub == stub_small ? 0x6A : stub == stub_large ? 0x90 : 0;
}

std::string read_program(const std::uint8_t* data, std::size_t len, ProgramContainer* out) {
    if (len < 3) return "not a compiled program (too short)";
    std::size_t stub = data[2] == 0x6A ? stub_small : data[2] == 0x90 ? stub_large : 0;
    if (stub == 0) return "not a compiled program (unknown stub)";
    std::size_t head = stub + 4 * program_header_words;
    if (len < head) return "truncated program header";
    // out is left untouched on every refusal.
    out->stub = stub;
    for (int i = 0; i < program_header_words; i++) out->header[i] = rd32(data + stub + 4 * i);
    out->image = data + head;
    out->image_len = len - head;
    return "";
}

}  // namespace kemdx::formats
