// kemdx-pack: writes a pack file that serves one program (by its checksum).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/restools.h"

using namespace kemdx;

int main(int argc, char** argv) {
    CLI::App app{"Writes a pack file for one program. Members are stored by file name (upper case,\n"
                 "no folder), each one zlib stream; two files of the same name are refused.",
                 "kemdx-pack"};
    std::string out_path, program_path;
    std::vector<std::string> files;
    app.add_option("OUT", out_path, "pack file to write (OUT.dat)")->required();
    app.add_option("PROGRAM", program_path, "the compiled program the pack serves")->required();
    app.add_option("FILE", files, "files to store")->required();
    if (int st = tools::parse_command_line(app, argc, argv); st >= 0) return st;

    formats::Bytes program, out;
    std::string why;
    // The program is read first, because build_pack needs its bytes to tie the pack to it.
    if (!tools::read_file(program_path, &program)) {
        std::fprintf(stderr, "kemdx-pack: %s\n", tools::cannot("read", program_path).c_str());
        return 1;
    }
    std::vector<formats::PackMember> members;
    for (const std::string& file : files) {
        formats::PackMember m;
        // Only the file name is kept, so a/X.PNG and b/X.PNG give the same member name.
        m.name = std::filesystem::path(file).filename().string();
        // The first unreadable file ends the tool before any pack is built, so OUT is not written.
        if (!tools::read_file(file, &m.data)) {
            std::fprintf(stderr, "kemdx-pack: %s\n", tools::cannot("read", file).c_str());
            return 1;
        }
        members.push_back(std::move(m));
    }
    // build_pack sets why when it fails; an empty why means that the write failed.
    if (!tools::build_pack(program, members, &out, &why) || !tools::write_file(out_path, out)) {
        std::fprintf(stderr, "kemdx-pack: %s\n", why.empty() ? tools::cannot("write", out_path).c_str() : why.c_str());
        return 1;
    }
    return 0;
}
