// kemdx-bundle: one file that runs a game: a copy of the player with the
// program and an optional zip data pack appended, then the "DX" trailer.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/restools.h"

using namespace kemdx;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: kemdx-bundle OUT PLAYER PROGRAM [DATA...]\n"
                     "DATA is a folder (its files keep their paths inside it) or a file (stored\n"
                     "by its name); together they make the zip data pack.\n");
        return 2;
    }
    formats::Bytes player, program, zip;
    std::string why;
    if (!tools::read_file(argv[2], &player) || !tools::read_file(argv[3], &program)) {
        std::fprintf(stderr, "kemdx-bundle: cannot read the player or the program\n");
        return 1;
    }
    std::vector<formats::PackMember> members;
    for (int i = 4; i < argc; i++) {
        if (std::filesystem::is_directory(argv[i])) {
            if (!tools::collect_folder(argv[i], &members, &why)) break;
        } else {
            formats::PackMember m;
            m.name = std::filesystem::path(argv[i]).filename().string();
            if (!tools::read_file(argv[i], &m.data)) why = std::string(argv[i]) + ": cannot read";
            members.push_back(std::move(m));
        }
    }
    if (why.empty() && !members.empty()) tools::build_zip(members, &zip, &why);
    if (why.empty() && !tools::write_file(argv[1], tools::build_bundle(player, program, zip)))
        why = std::string(argv[1]) + ": cannot write";
    if (!why.empty()) {
        std::fprintf(stderr, "kemdx-bundle: %s\n", why.c_str());
        return 1;
    }
    chmod(argv[1], 0755);
    return 0;
}
