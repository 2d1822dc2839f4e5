// kemdx-bundle: one file that runs a game: a copy of the player with the
// program and an optional zip data pack appended, then the "DX" trailer.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/program.h"
#include "tools/cli.h"
#include "tools/restools.h"

using namespace kemdx;

namespace {

// "" when `player` looks like a program the system can run; else why not.
std::string check_player(const std::string& path, const formats::Bytes& player) {
    // The path must be a regular file with the owner's execute bit, so a folder or a
    // non-executable file is refused before its bytes are looked at.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR))
        return path + ": not an executable file (give the built kemdx player)";
    // The four bytes are the ELF magic number; only ELF executables pass.
    static const std::uint8_t elf[4] = {0x7F, 'E', 'L', 'F'};
    if (player.size() < 4 || std::memcmp(player.data(), elf, 4) != 0)
        return path + ": not an executable program (give the built kemdx player)";
    // A player that already ends with the "DX" trailer is a bundle, and appending to it would
    // stack a second game behind the first.
    if (player.size() >= 2 && player[player.size() - 2] == 'D' && player.back() == 'X')
        return path + ": already carries a game (give the plain kemdx player)";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Makes one file that runs a game: the player with the program and a zip data pack\n"
                 "appended. DATA is a folder (its files keep their paths inside it) or a file\n"
                 "(stored by its name); together they make the zip data pack.",
                 "kemdx-bundle"};
    std::string out_path, player_path, program_path;
    std::vector<std::string> data;
    app.add_option("OUT", out_path, "the stand-alone game to write")->required();
    app.add_option("PLAYER", player_path, "the kemdx player to copy")->required();
    app.add_option("PROGRAM", program_path, "the compiled program")->required();
    app.add_option("DATA", data, "folders and files for the data pack");
    if (int st = tools::parse_command_line(app, argc, argv); st >= 0) return st;

    formats::Bytes player, program, zip;
    std::string why;
    // Each step runs only while why is empty, so only the first failure is reported, as the single
    // message printed at the end.
    if (!tools::read_file(player_path, &player)) why = tools::cannot("read", player_path);
    else if (!tools::read_file(program_path, &program)) why = tools::cannot("read", program_path);
    if (why.empty()) why = check_player(player_path, player);
    std::int32_t sum;
    formats::ProgramContainer c;
    // The program must both parse as a container and give a checksum; either failure gives the
    // same message.
    if (why.empty() && (!formats::read_program(program.data(), program.size(), &c).empty() ||
                        !formats::program_checksum_of(program.data(), program.size(), &sum)))
        why = program_path + ": not a compiled program";
    std::vector<formats::PackMember> members;
    // The loop stops at the first error, which collect_folder or the read sets in why.
    for (std::size_t i = 0; why.empty() && i < data.size(); i++) {
        if (std::filesystem::is_directory(data[i])) {
            tools::collect_folder(data[i], &members, &why);
        } else {
            formats::PackMember m;
            // A single file is stored under its bare name, without its folders.
            m.name = std::filesystem::path(data[i]).filename().string();
            if (!tools::read_file(data[i], &m.data)) why = tools::cannot("read", data[i]);
            members.push_back(std::move(m));
        }
    }
    // With no DATA arguments zip stays empty and the bundle is built from the player and the
    // program alone.
    if (why.empty() && !members.empty()) tools::build_zip(members, &zip, &why);
    if (why.empty() && !tools::write_file(out_path, tools::build_bundle(player, program, zip)))
        why = tools::cannot("write", out_path);
    if (!why.empty()) {
        std::fprintf(stderr, "kemdx-bundle: %s\n", why.c_str());
        return 1;
    }
    // Makes the written bundle executable; the result of chmod is not checked.
    chmod(out_path.c_str(), 0755);
    return 0;
}
