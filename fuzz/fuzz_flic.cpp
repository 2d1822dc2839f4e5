// FLI/FLC animations: frame walking and every chunk decoder must stay inside
// the input and inside the picture, wherever the animation is placed.
#include <algorithm>
#include <vector>

#include "formats/flic.h"
#include "fuzz/common.h"

using namespace kemdx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    formats::FlicHeader h;
    if (!formats::parse_flic_header(data, size, &h)) return 0;
    // A picture of exactly its own size, so a stray write shows under the sanitizers.
    constexpr int w = 40, hh = 30;
    std::vector<std::uint8_t> screen(w * hh);
    std::size_t at = formats::flic_header_bytes;
    for (int i = 0; i < 64 && at < size; i++) {
        formats::FlicFrameHeader fh;
        if (!formats::parse_frame_header(data + at, size - at, &fh)) break;
        std::size_t len = std::min<std::size_t>(fh.size, size - at) - formats::flic_frame_header_bytes;
        for (auto [x, y] : {std::pair{0, 0}, std::pair{-3, 7}, std::pair{35, -20}}) {
            formats::FlicCanvas c;
            c.pixels = screen.data();
            c.stride = c.width = w;
            c.height = hh;
            c.x = x;
            c.y = y;
            formats::FlicPalette pal;
            formats::decode_flic_frame(data + at + formats::flic_frame_header_bytes, len, fh.chunks, h.width,
                                       h.height, c, &pal);
        }
        if (fh.size > size - at) break;
        at += fh.size;
    }
    return 0;
}
