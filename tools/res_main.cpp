// kemdx-res: builds FPG, MAP, PAL and FNT files from indexed PNG images.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/restools.h"

using namespace kemdx;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: kemdx-res fpg OUT.fpg CODE=IMAGE.png[@X,Y...]...\n"
                 "       kemdx-res fpg OUT.fpg -m MANIFEST      (lines: CODE IMAGE.png [X,Y ...])\n"
                 "       kemdx-res map OUT.map IMAGE.png [X,Y ...]\n"
                 "       kemdx-res pal OUT.pal IMAGE.png\n"
                 "       kemdx-res fnt OUT.fnt SHEET.png CELL_W CELL_H [FIRST_CHAR]\n"
                 "Images are indexed PNG; index 0 is transparent; the first image gives the palette.\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    std::string kind = argv[1], out = argv[2], why;
    formats::Bytes data;
    bool ok = false;
    if (kind == "fpg") {
        std::vector<tools::Entry> entries;
        ok = true;
        for (int i = 3; ok && i < argc; i++) {
            if (std::string(argv[i]) == "-m" && i + 1 < argc) {
                ok = tools::read_manifest(argv[++i], &entries, &why);
            } else {
                tools::Entry e;
                ok = tools::parse_entry(argv[i], &e, &why);
                if (ok) entries.push_back(e);
            }
        }
        ok = ok && tools::build_fpg(entries, &data, &why);
    } else if (kind == "map") {
        std::vector<formats::Point> points;
        ok = true;
        for (int i = 4; ok && i < argc; i++) {
            int x, y;
            ok = std::sscanf(argv[i], "%d,%d", &x, &y) == 2;
            if (!ok) why = std::string(argv[i]) + ": control points are X,Y";
            points.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
        }
        ok = ok && tools::build_map(argv[3], points, &data, &why);
    } else if (kind == "pal") {
        ok = tools::build_pal(argv[3], &data, &why);
    } else if (kind == "fnt") {
        if (argc < 6) return usage();
        ok = tools::build_fnt(argv[3], std::atoi(argv[4]), std::atoi(argv[5]), argc > 6 ? std::atoi(argv[6]) : 0,
                              &data, &why);
    } else {
        return usage();
    }
    if (ok && !tools::write_file(out, data)) {
        why = out + ": cannot write";
        ok = false;
    }
    if (!ok) std::fprintf(stderr, "kemdx-res: %s\n", why.c_str());
    return ok ? 0 : 1;
}
