// kemdx-pack: writes a pack file that serves one program (by its checksum).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/restools.h"

using namespace kemdx;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: kemdx-pack OUT.dat PROGRAM FILE...\n"
                     "Members are stored by file name (upper case, no folder), each one zlib stream.\n");
        return 2;
    }
    formats::Bytes program, out;
    std::string why;
    if (!tools::read_file(argv[2], &program)) {
        std::fprintf(stderr, "kemdx-pack: %s: cannot read\n", argv[2]);
        return 1;
    }
    std::vector<formats::PackMember> members;
    for (int i = 3; i < argc; i++) {
        formats::PackMember m;
        m.name = std::filesystem::path(argv[i]).filename().string();
        if (!tools::read_file(argv[i], &m.data)) {
            std::fprintf(stderr, "kemdx-pack: %s: cannot read\n", argv[i]);
            return 1;
        }
        members.push_back(std::move(m));
    }
    if (!tools::build_pack(program, members, &out, &why) || !tools::write_file(argv[1], out)) {
        std::fprintf(stderr, "kemdx-pack: %s\n", why.empty() ? "cannot write the pack file" : why.c_str());
        return 1;
    }
    return 0;
}
