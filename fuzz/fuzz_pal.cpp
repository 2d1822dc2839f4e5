// Palette sources of load_pal: PAL, FPG, FNT, MAP and PCX files.
#include "fuzz/common.h"
#include "library/library.h"

using namespace kemdx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    std::uint8_t pal[768];
    if (library::palette_source(data, size, pal)) fuzz::touch(pal, sizeof pal);
    return 0;
}
