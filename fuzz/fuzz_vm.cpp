// Programs run by the player: the interpreter, processes, the frame cycle and
// every runtime function a program reaches, for a few frames and a bounded
// number of jumps. The input is the header (ten words) followed by the
// program's own words, from the first word after the predefined globals; the
// target compresses it into a program file, so mutations land on instructions
// and not on the zlib stream (fuzz_image covers that).
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/program.h"
#include "fuzz/common.h"
#include "platform/platform.h"
#include "runtime/bindings.h"
#include "runtime/image.h"
#include "runtime/startup.h"
#include "vm/memmap.h"
#include "vm/stop.h"
#include "vm/vm.h"

using namespace kemdx;

namespace {

constexpr int max_frames = 6;            // enough for processes to be born, move and die
constexpr std::int64_t max_jumps = 20000;  // per run: loops end, the run stays fast
constexpr std::size_t max_program_words = 1 << 16;  // larger inputs are cut (mem is larger anyway)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    // A small heap for memory blocks: mem is allocated and cleared for every input,
    // and a program that runs off its code walks every word of it.
    setenv("KEMDX_HEAP", "256k", 0);
    static const std::string start = [] {
        char buf[4096];
        return std::string(getcwd(buf, sizeof buf) ? buf : "");
    }();
    if (size < 4 * formats::program_header_words) return 0;
    std::size_t words = (size - 4 * formats::program_header_words) / 4;
    if (words > max_program_words) words = max_program_words;
    // The image from word 9: header word 9 is its first word; the predefined
    // globals start zeroed, the program's words follow them.
    std::vector<std::uint8_t> image(4 * (mm::first_program_word - mm::image_bytes + words), 0);
    std::memcpy(image.data() + 4 * (mm::first_program_word - mm::image_bytes), data + 40, 4 * words);
    std::vector<std::uint8_t> file(formats::stub_small, 0);
    file[2] = formats::stub_marker(formats::stub_small);
    file.insert(file.end(), data, data + 40);
    formats::wr32(file.data() + formats::stub_small + 4 * mm::image_bytes, static_cast<std::int32_t>(image.size()));
    uLongf packed = compressBound(image.size());
    std::vector<std::uint8_t> z(packed);
    if (compress2(z.data(), &packed, image.data(), image.size(), 1) != Z_OK) return 0;
    file.insert(file.end(), z.begin(), z.begin() + static_cast<std::ptrdiff_t>(packed));

    runtime::reset_all();
    platform::plat.fast = true;
    platform::plat.max_frames = max_frames;
    vm::jump_budget = max_jumps;
    try {
        if (runtime::load_program(file.data(), file.size()).empty()) {
            runtime::bind_all_functions();
            runtime::interprete();
        }
    } catch (const vm::PlayerExit&) {
        // exit(), a refused call or a fault of the program: all clean stops.
    }
    vm::jump_budget = INT64_MAX;
    // A program may change the folder; the next input starts where this one did.
    if (!start.empty() && chdir(start.c_str()) != 0) return 0;
    return 0;
}
