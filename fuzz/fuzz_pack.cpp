// Pack files: the directory and every member named in it.
#include <cstdio>
#include <string>

#include "fuzz/common.h"
#include "formats/formats.h"
#include "runtime/files.h"

using namespace kemdx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    std::FILE* f = std::fopen("fuzz.dat", "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    // Accept whatever checksum the input carries, to reach the directory.
    std::int32_t sum = size >= 12 ? formats::rd32(data + 8) : 0;
    std::vector<runtime::PackEntry> dir;
    if (runtime::pack_directory("fuzz.dat", sum, &dir)) {
        runtime::files.packfile = "fuzz.dat";
        runtime::files.npackfiles = static_cast<std::int32_t>(dir.size());
        runtime::files.packdir = dir;
        for (std::size_t i = 0; i < dir.size() && i < 64; i++) {
            std::int64_t n = runtime::read_packfile(dir[i].name);
            if (n > 0) fuzz::touch(runtime::files.packptr.data(), static_cast<std::size_t>(n));
        }
        if (!dir.empty()) runtime::packfile_del(dir[0].name);
        runtime::reset_files();
    }
    return 0;
}
