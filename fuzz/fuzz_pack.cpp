// Pack files: the directory and every member named in it.
#include <string>

#include "formats/formats.h"
#include "fuzz/common.h"
#include "library/resources.h"

using namespace kemdx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    // The path is static, so it is made once per process, and each input overwrites the same file.
    static const std::string path = fuzz::scratch("fuzz.dat");
    if (!fuzz::write_file(path, data, size)) return 0;
    // Accept whatever checksum the input carries, to reach the directory.
    std::int32_t sum = size >= 12 ? formats::rd32(data + 8) : 0;
    std::vector<library::PackEntry> dir;
    // Only an accepted directory is installed in library::files, and only then are members read,
    // one member deleted and the files reset.
    if (library::pack_directory(path.c_str(), sum, &dir)) {
        library::files.packfile = path;
        library::files.npackfiles = static_cast<std::int32_t>(dir.size());
        library::files.packdir = dir;
        // At most 64 members are read per input, and only a positive size is touched in packptr.
        for (std::size_t i = 0; i < dir.size() && i < 64; i++) {
            std::int64_t n = library::read_packfile(dir[i].name);
            if (n > 0) fuzz::touch(library::files.packptr.data(), static_cast<std::size_t>(n));
        }
        if (!dir.empty()) library::packfile_del(dir[0].name);
        library::reset_files();
    }
    return 0;
}
