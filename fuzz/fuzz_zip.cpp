// The zip data pack ("data.kem"): member lookup with and without the folder.
#include <cstdio>

#include "fuzz/common.h"
#include "library/resources.h"

using namespace kemdx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    std::FILE* f = std::fopen("data.kem", "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (const char* name : {"hero.fpg", "a.map", "font.fnt"}) {
        if (std::FILE* m = library::memz_open_file(name)) {
            std::uint8_t buf[4096];
            while (std::fread(buf, 1, sizeof buf, m) > 0) {
            }
            std::fclose(m);
        }
    }
    return 0;
}
