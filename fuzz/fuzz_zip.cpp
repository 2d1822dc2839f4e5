// The zip data pack behind the program in the player's file: member lookup with
// and without the folder, through the reader whose positions start at the pack.
#include <string>
#include <vector>

#include "fuzz/common.h"
#include "library/resources.h"

using namespace kemdx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    static const std::string path = fuzz::scratch("player");
    // A few bytes of "program" in front, so every seek is relative to the pack's start.
    static const std::uint8_t program[] = {'p', 'r', 'o', 'g', 'r', 'a', 'm'};
    std::vector<std::uint8_t> file(program, program + sizeof program);
    file.insert(file.end(), data, data + size);
    if (!fuzz::write_file(path, file.data(), file.size())) return 0;
    library::files.exebin = path;
    library::files.datastartpos = sizeof program;
    for (const char* name : {"hero.fpg", "a.map"}) {
        if (std::FILE* m = library::memz_open_file(name)) {
            std::uint8_t buf[4096];
            while (std::fread(buf, 1, sizeof buf, m) > 0) {
            }
            std::fclose(m);
        }
    }
    return 0;
}
