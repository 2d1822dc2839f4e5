// FPG collections: the entry walk must stay inside the file.
#include <cstdlib>
#include <cstring>

#include "fuzz/common.h"
#include "library/library.h"

using namespace kemdx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    // Like the loader: the image with 8 zero bytes after it, in its own block.
    auto* block = static_cast<std::uint8_t*>(std::malloc(size + 8));
    if (size) std::memcpy(block, data, size);
    std::memset(block + size, 0, 8);
    std::uint8_t* table[library::file_codes];
    if (library::parse_fpg(block, size, table) == 0)
        for (std::uint8_t* rec : table)
            if (rec) {
                library::Graphic g = library::graphic_of(rec);
                fuzz::touch(rec, 64 + 4 * static_cast<std::size_t>(g.points));
                fuzz::touch(g.pixels, static_cast<std::size_t>(g.width) * g.height);
            }
    std::free(block);
    return 0;
}
