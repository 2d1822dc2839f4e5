#include "fuzz/common.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "library/library.h"
#include "library/resources.h"

namespace kemdx::fuzz {

namespace {

std::string folder;

// The scratch folder goes when the process ends normally; after a crash it
// stays behind in the temporary folder.
void remove_folder() {
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
}

}  // namespace

void setup() {
    static bool done = false;
    if (done) return;
    done = true;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    library::files.zip_trace = false;
    library::reset();
}

std::string scratch(const char* name) {
    if (folder.empty()) {
        // A memory-backed folder where there is one: a file rewritten for every
        // input would otherwise cost a disk write (and a discard) each time.
        std::error_code ec;
        std::string dir = std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                              ? "/dev/shm"
                              : std::filesystem::temp_directory_path().string();
        std::string base = dir + "/kemdx-fuzzXXXXXX";
        if (!mkdtemp(base.data())) {
            std::perror("kemdx fuzz: no temporary folder");
            std::abort();
        }
        folder = base;
        std::atexit(remove_folder);
    }
    return folder + "/" + name;
}

bool write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

std::uint32_t touch(const std::uint8_t* p, std::size_t n) {
    std::uint32_t s = 0;
    for (std::size_t i = 0; i < n; i++) s += p[i];
    return s;
}

}  // namespace kemdx::fuzz
