// MAP and PCX files made into map blocks.
#include <cstdlib>
#include <vector>

#include "fuzz/common.h"
#include "library/library.h"

using namespace kemdx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    std::vector<std::uint8_t> file(data, data + size);
    std::uint8_t* block;
    std::uint8_t pal[768];
    // Zero means success; block is then owned here and is freed with std::free.
    if (library::parse_map(file, &block, pal) == 0) {
        library::Graphic g = library::graphic_of(block + 1330);
        // Reading the record's first 64 + 4 * points bytes and then every pixel lets the
        // sanitizers catch a size that parse_map got wrong.
        fuzz::touch(g.record, 64 + 4 * static_cast<std::size_t>(g.points));
        fuzz::touch(g.pixels, static_cast<std::size_t>(g.width) * g.height);
        std::free(block);
    }
    return 0;
}
