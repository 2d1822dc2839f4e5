// WLD levels: a file the reader accepts must satisfy every index rule and
// write back to a file that reads the same.
#include <cstdlib>

#include "formats/wld.h"
#include "fuzz/common.h"

using namespace kemdx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    formats::Wld w, again;
    std::string why;
    if (!formats::read_wld(data, size, &w, &why)) return 0;
    std::vector<std::uint8_t> out;
    if (!formats::check_wld(w, &why) || !formats::write_wld(w, &out, &why) ||
        !formats::read_wld(out.data(), out.size(), &again, &why))
        std::abort();
    std::vector<std::uint8_t> twice;
    if (!formats::write_wld(again, &twice, &why) || twice != out) std::abort();
    return 0;
}
