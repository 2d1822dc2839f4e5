#include "fuzz/common.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "library/library.h"
#include "library/resources.h"

namespace kemdx::fuzz {

void setup() {
    static bool done = false;
    if (done) return;
    done = true;
    char dir[] = "/tmp/kemdx-fuzzXXXXXX";
    if (mkdtemp(dir) && chdir(dir) == 0) {
        // Each target writes its input here; the folder is left for the system to clean.
    }
    library::files.zip_trace = false;
    library::reset();
}

std::uint32_t touch(const std::uint8_t* p, std::size_t n) {
    std::uint32_t s = 0;
    for (std::size_t i = 0; i < n; i++) s += p[i];
    return s;
}

}  // namespace kemdx::fuzz
