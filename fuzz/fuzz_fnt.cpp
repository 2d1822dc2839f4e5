// FNT fonts: every glyph the character table names must lie inside the file.
#include <cstring>

#include "fuzz/common.h"
#include "formats/formats.h"
#include "library/library.h"

using namespace kemdx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    // A copy of exactly `size` bytes, so reading past it is caught.
    std::vector<std::uint8_t> d(data, data + size);
    library::FontInfo fi;
    if (library::parse_fnt(d.data(), d.size(), &fi) == 0)
        for (int c = 0; c < 256; c++) {
            const std::uint8_t* e = d.data() + formats::fnt_table + 16 * c;
            std::int32_t w = formats::rd32(e), h = formats::rd32(e + 4), off = formats::rd32(e + 12);
            if (w > 0 && h > 0) fuzz::touch(d.data() + off, static_cast<std::size_t>(w) * h);
        }
    return 0;
}
