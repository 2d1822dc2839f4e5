// kemdx-flc: writes an FLC animation from indexed PNG frames of one size.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/flic.h"
#include "tools/restools.h"

using namespace kemdx;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: kemdx-flc OUT.flc MS_PER_FRAME FRAME.png...\n"
                     "Each frame is an indexed PNG of the first frame's size; its palette becomes the\n"
                     "animation's colours from that frame on.\n");
        return 2;
    }
    // atoi gives 0 for non-numeric text; a value of 0 or below later becomes 70 ms per frame.
    int ms = std::atoi(argv[2]);
    std::vector<formats::FlicFrame> frames;
    int w = 0, h = 0;
    for (int i = 3; i < argc; i++) {
        formats::Image img;
        std::uint8_t pal[768];
        std::string why;
        if (!tools::read_png(argv[i], &img, pal, &why)) {
            std::fprintf(stderr, "kemdx-flc: %s: %s\n", argv[i], why.c_str());
            return 1;
        }
        // The first frame fixes the size, and every later frame must match it exactly.
        if (frames.empty()) {
            w = img.width;
            h = img.height;
        } else if (img.width != w || img.height != h) {
            std::fprintf(stderr, "kemdx-flc: %s: %dx%d, the first frame is %dx%d\n", argv[i], img.width, img.height, w, h);
            return 1;
        }
        formats::FlicFrame f;
        f.pixels = img.pixels;
        // The PNG palette is read as 0..63 per channel and scaled to 0..255, e.g. 63 gives 255 and
        // 32 gives 32*255/63 = 129.
        for (int k = 0; k < 768; k++) f.palette.push_back(static_cast<std::uint8_t>(pal[k] * 255 / 63));
        frames.push_back(std::move(f));
    }
    // Width, height and frame count must each fit in 65535; going over any of them reports "cannot
    // write", just as a failed write does.
    if (w > 65535 || h > 65535 || frames.size() > 65535 ||
        !tools::write_file(argv[1], formats::make_flc(w, h, frames, ms > 0 ? static_cast<std::uint32_t>(ms) : 70))) {
        std::fprintf(stderr, "kemdx-flc: %s: cannot write\n", argv[1]);
        return 1;
    }
    return 0;
}
