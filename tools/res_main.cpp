// kemdx-res: builds FPG, MAP, PAL and FNT files from indexed PNG images.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/restools.h"

using namespace kemdx;

int main(int argc, char** argv) {
    CLI::App app{"Builds FPG, MAP, PAL and FNT files from indexed (palette) PNG images.\n"
                 "Index 0 is transparent; the first image gives the file's palette.",
                 "kemdx-res"};
    // Exactly one subcommand is required, so the final else branch below runs only for fnt.
    app.require_subcommand(1);

    // These variables are shared by every subcommand; only the parsed one fills them.
    std::string out, image, manifest;
    std::vector<std::string> entries_args, points_args;
    // first stays 0 when FIRST_CHAR is omitted.
    int cell_w = 0, cell_h = 0, first = 0;

    CLI::App* fpg = app.add_subcommand("fpg", "a graphic collection: CODE=IMAGE.png[@X,Y...] or -m MANIFEST");
    fpg->add_option("OUT", out, "the FPG file to write")->required();
    fpg->add_option("GRAPHIC", entries_args, "CODE=IMAGE.png[@X,Y...], codes 1 to 999, each once");
    fpg->add_option("-m,--manifest", manifest, "lines: CODE IMAGE.png [X,Y ...]")->type_name("MANIFEST");

    CLI::App* map = app.add_subcommand("map", "one graphic with its control points");
    map->add_option("OUT", out, "the MAP file to write")->required();
    map->add_option("IMAGE", image, "indexed PNG")->required();
    map->add_option("POINT", points_args, "control points X,Y (-32768 to 32767)");

    CLI::App* pal = app.add_subcommand("pal", "the palette of an image");
    pal->add_option("OUT", out, "the PAL file to write")->required();
    pal->add_option("IMAGE", image, "indexed PNG")->required();

    CLI::App* fnt = app.add_subcommand("fnt", "a font from a sheet of cells, 16 to a row");
    fnt->add_option("OUT", out, "the FNT file to write")->required();
    fnt->add_option("SHEET", image, "indexed PNG")->required();
    fnt->add_option("CELL_W", cell_w, "cell width in pixels")->required()->check(CLI::Range(1, 4096));
    fnt->add_option("CELL_H", cell_h, "cell height in pixels")->required()->check(CLI::Range(1, 4096));
    fnt->add_option("FIRST_CHAR", first, "character of the first cell (default 0)")->check(CLI::Range(0, 255));

    if (int st = tools::parse_command_line(app, argc, argv); st >= 0) return st;

    std::string why;
    formats::Bytes data;
    bool ok = true;
    if (fpg->parsed()) {
        std::vector<tools::Entry> entries;
        // Manifest entries come first and GRAPHIC arguments are appended after them; with neither,
        // build_fpg receives an empty list.
        if (!manifest.empty()) ok = tools::read_manifest(manifest, &entries, &why);
        for (std::size_t i = 0; ok && i < entries_args.size(); i++) {
            tools::Entry e;
            // The loop stops at the first entry that does not parse, with its message in why.
            ok = tools::parse_entry(entries_args[i], &e, &why);
            if (ok) entries.push_back(e);
        }
        ok = ok && tools::build_fpg(entries, &data, &why);
    } else if (map->parsed()) {
        std::vector<formats::Point> points;
        for (std::size_t i = 0; ok && i < points_args.size(); i++) {
            formats::Point p;
            // read_point returns its error message rather than a flag: an empty string means that
            // the point parsed.
            why = tools::read_point(points_args[i], &p);
            ok = why.empty();
            // The point is pushed even when it failed to parse, but ok is then false and build_map
            // is skipped.
            points.push_back(p);
        }
        ok = ok && tools::build_map(image, points, &data, &why);
    } else if (pal->parsed()) {
        ok = tools::build_pal(image, &data, &why);
    } else {
        ok = tools::build_fnt(image, cell_w, cell_h, first, &data, &why);
    }
    // The file is written only after a successful build; a failed write replaces why with the
    // write message.
    if (ok && !tools::write_file(out, data)) {
        why = tools::cannot("write", out);
        ok = false;
    }
    if (!ok) std::fprintf(stderr, "kemdx-res: %s\n", why.c_str());
    // Build and write failures end with status 1, apart from the usage status 2 that
    // parse_command_line returns.
    return ok ? 0 : 1;
}
