// kemdx-wld: writes mode-8 level files from a plain-text description and dumps
// them back to text (the text form is described in tools/wldtext.h).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/restools.h"
#include "tools/wldtext.h"

using namespace kemdx;

namespace {

// Prints both command forms to stderr and returns 2 for wrong usage; other failures return 1.
int usage() {
    std::fprintf(stderr,
                 "usage: kemdx-wld build LEVEL.txt OUT.wld   (text description to level file)\n"
                 "       kemdx-wld dump LEVEL.wld [OUT.txt]  (level file to text; standard output by default)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    // argv[3] is read only in branches that check argc first.
    std::string kind = argv[1], in = argv[2], why;
    if (kind == "build" && argc == 4) {
        std::ifstream f(in);
        if (!f) {
            std::fprintf(stderr, "kemdx-wld: %s: cannot open\n", in.c_str());
            return 1;
        }
        std::stringstream text;
        // The whole text file is read into memory as one string before parsing.
        text << f.rdbuf();
        formats::Wld level;
        formats::Bytes data;
        // Text parsing and write_wld both report through why, so either failure prints as one
        // "kemdx-wld: FILE: reason" line.
        if (!tools::parse_wld_text(text.str(), &level, &why) || !formats::write_wld(level, &data, &why)) {
            std::fprintf(stderr, "kemdx-wld: %s: %s\n", in.c_str(), why.c_str());
            return 1;
        }
        if (!tools::write_file(argv[3], data)) {
            std::fprintf(stderr, "kemdx-wld: %s: cannot write\n", argv[3]);
            return 1;
        }
        return 0;
    }
    // dump takes three or four arguments; without an output file the text goes to standard output.
    if (kind == "dump" && argc <= 4) {
        formats::Bytes data;
        formats::Wld level;
        if (!tools::read_file(in, &data)) {
            std::fprintf(stderr, "kemdx-wld: %s: cannot open\n", in.c_str());
            return 1;
        }
        if (!formats::read_wld(data.data(), data.size(), &level, &why)) {
            std::fprintf(stderr, "kemdx-wld: %s: %s\n", in.c_str(), why.c_str());
            return 1;
        }
        std::string text = tools::wld_text(level);
        if (argc == 4) {
            if (!tools::write_file(argv[3], formats::Bytes(text.begin(), text.end()))) {
                std::fprintf(stderr, "kemdx-wld: %s: cannot write\n", argv[3]);
                return 1;
            }
        } else {
            std::fwrite(text.data(), 1, text.size(), stdout);
        }
        return 0;
    }
    // Unknown subcommands and wrong argument counts, such as build without an output file, fall
    // through to usage.
    return usage();
}
