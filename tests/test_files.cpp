// Where resources come from: the name variants of the file lookup and their
// order, the pack file, the zip data pack (data.kem and appended to the
// player), in-memory streams and temporary files, and a stand-alone game.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/res_helpers.h"

namespace {

using namespace kemdx;
using namespace kemdx::test;
using library::files;

// Fixture for the file tests; it adds nothing of its own to InTempDir.
class Files : public InTempDir {};

// Reads the stream to its end in 256-byte pieces, stopping when fread returns 0, and then closes
// it, so a caller must not use f afterwards.
std::string contents(std::FILE* f) {
    std::string s;
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

// Copies the characters of s into a byte vector, so that a file's bytes can spell out where it
// came from.
formats::Bytes bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Each case names the files present, the name asked for, the path expected to open and the name
// expected after the call. For example, asking for "graphs\\hero.fpg" with only
// "fpg/graphs/hero.fpg" present opens that file and leaves "graphs/hero.fpg" in name. With both
// "hero.fpg" and "fpg/hero.fpg" present, the plain "hero.fpg" wins, so it is tried before the
// variant under fpg/. Files on disk answer names in another case, and an empty name opens nothing.
TEST_F(Files, NameVariantsInOrder) {
    struct Case {
        std::vector<std::string> present;  // each file holds its own path
        // asked goes into kem_open_file. opened is the path expected in files.full and, since each
        // file holds its own path, also the text read back. rewritten is what the call leaves in
        // its by-reference name.
        std::string asked, opened, rewritten;
    } cases[] = {
        {{"fpg/graphs/hero.fpg"}, "graphs\\hero.fpg", "fpg/graphs/hero.fpg", "graphs/hero.fpg"},
        {{"hero.fpg"}, "graphs\\hero.fpg", "hero.fpg", "graphs/hero.fpg"},
        {{"hero.fpg", "fpg/hero.fpg"}, "hero.fpg", "hero.fpg", "hero.fpg"},
        {{"FPG/GRAPHS/HERO.FPG"}, "graphs/hero.fpg", "FPG/GRAPHS/HERO.FPG", "graphs/hero.fpg"},
        {{"HERO.FPG"}, "dir/Hero.Fpg", "HERO.FPG", "dir/Hero.Fpg"},
        {{"hero.fpg"}, "DIR/HERO.FPG", "hero.fpg", "DIR/HERO.FPG"},
        {{"FPG/HERO.FPG", "fpg/hero.fpg"}, "x/HERO.FPG", "FPG/HERO.FPG", "x/HERO.FPG"},
        {{"fpg/hero.fpg"}, "x/HERO.FPG", "fpg/hero.fpg", "x/HERO.FPG"},
        {{"readme"}, "/readme", "readme", "/readme"},
        {{}, "", "", ""},
    };
    for (const Case& c : cases) {
        for (const std::string& p : c.present) put(p, bytes(p));
        std::string name = c.asked;
        // name is passed by reference and may be rewritten, which is why a copy of c.asked is
        // used.
        std::FILE* f = library::kem_open_file(name);
        EXPECT_EQ(name, c.rewritten);
        EXPECT_EQ(files.full, c.opened) << c.asked;
        // When nothing opens, f is null and the expected text is empty, as in the last case.
        EXPECT_EQ(f ? contents(f) : "", c.opened) << c.asked;
        // Removing each path's first component clears whole folders such as fpg/, so the next case
        // starts with none of these files on disk.
        for (const std::string& p : c.present) fs::remove_all(fs::path(p).begin()->string());
    }
}

TEST_F(Files, PackBeforeDiskUntilItsEntryIsDeleted) {
    // A minimal program that exits with 0; the packs below are built for it.
    auto prog = tools::assemble("main:\n TYPE 1\n PARAMS 0\n PUSH 0\n CALLF exit\n");
    ASSERT_TRUE(prog.ok);
    formats::Bytes pack, other;
    std::string why;
    // Builds a pack for this program holding hero.fpg and an empty b.map.
    ASSERT_TRUE(tools::build_pack(prog.program, {{"hero.fpg", bytes("from pack")}, {"b.map", {}}}, &pack, &why));
    // A pack of the same members for another program is ignored, even when alone.
    formats::Bytes foreign = pack;
    // With these three header words rewritten, the copy no longer matches the loaded program.
    // Finding only this file, busca_packfile counts no pack file.
    formats::wr32(&foreign[8], 1);
    formats::wr32(&foreign[12], 2);
    formats::wr32(&foreign[16], 3);
    put("foreign.dat", foreign);
    // The program is loaded before any pack search; load gives an empty string on success.
    ASSERT_EQ(load(prog.program), "");
    library::busca_packfile();
    EXPECT_EQ(files.npackfiles, 0);

    // The same name on disk with other contents shows which source answered.
    put("game.dat", pack);
    put("hero.fpg", bytes("from disk"));
    library::busca_packfile();
    EXPECT_EQ(files.packfile, "game.dat");
    // Folders and case in the asked name are dropped, so "some\\dir\\Hero.Fpg" finds the member
    // hero.fpg. The result 9 is the length of "from pack", whose bytes are left in files.packptr.
    EXPECT_EQ(library::read_packfile("some\\dir\\Hero.Fpg"), 9);
    EXPECT_EQ(std::string(files.packptr.begin(), files.packptr.end()), "from pack");
    // A missing member gives -1; the empty b.map below gives 0 instead.
    EXPECT_EQ(library::read_packfile("missing.fpg"), -1);
    EXPECT_EQ(library::read_packfile("b.map"), 0);  // found, empty: the loaders' error 200

    std::vector<std::uint8_t> data;
    std::string name = "hero.fpg";
    // While the pack holds hero.fpg, read_resource takes it from there even though a disk file of
    // that name exists.
    ASSERT_EQ(library::read_resource(name, &data), library::Got::ok);
    EXPECT_EQ(std::string(data.begin(), data.end()), "from pack");
    // Deleting by the upper-case name removes the member hero.fpg; the pack is searched again
    // before the next lookup.
    library::packfile_del("HERO.FPG");
    library::busca_packfile();  // the deletion is on disk
    EXPECT_EQ(library::read_packfile("hero.fpg"), -1);
    // With the member gone, read_resource falls back to the disk file.
    ASSERT_EQ(library::read_resource(name, &data), library::Got::ok);
    EXPECT_EQ(std::string(data.begin(), data.end()), "from disk");
}

TEST_F(Files, LyingPacksAreRefused) {
    auto prog = tools::assemble("main:\n TYPE 1\n PARAMS 0\n PUSH 0\n CALLF exit\n");
    formats::Bytes pack;
    std::string why;
    // One member of 100 bytes, all of value 7.
    ASSERT_TRUE(tools::build_pack(prog.program, {{"a.fpg", formats::Bytes(100, 7)}}, &pack, &why));
    ASSERT_EQ(load(prog.program), "");
    std::int32_t sum;
    // pack_directory is given the checksum of the loaded program to check the pack against.
    ASSERT_TRUE(formats::program_checksum_of(prog.program.data(), prog.program.size(), &sum));
    // Each case overwrites the 32-bit word at offset at with value. dir_ok says whether
    // pack_directory accepts the result, and read is what read_packfile("a.fpg") then returns. A
    // refused directory gives -1, as a missing member does. An accepted directory with a bad
    // member gives -2, even when the stored size is only 99 instead of 100.
    struct Case {
        const char* what;
        std::size_t at;
        std::int32_t value;
        bool dir_ok;
        std::int64_t read;
    } cases[] = {
        {"more entries than the file holds", 20, 1000, false, -1},
        {"no entries", 20, 0, false, -1},
        {"member past the end", 24 + 16, 100000, true, -2},
        {"member size lies", 24 + 24, 200000000, true, -2},
        {"member size a little off", 24 + 24, 99, true, -2},
        {"negative offset", 24 + 16, -4, true, -2},
    };
    for (const Case& c : cases) {
        // Each case starts from an unchanged copy of the pack.
        formats::Bytes b = pack;
        formats::wr32(&b[c.at], c.value);
        put("p.dat", b);
        std::vector<library::PackEntry> dir;
        EXPECT_EQ(library::pack_directory("p.dat", sum, &dir), c.dir_ok) << c.what;
        // busca_packfile runs again so that read_packfile sees this case's p.dat.
        library::busca_packfile();
        EXPECT_EQ(library::read_packfile("a.fpg"), c.read) << c.what;
    }
}

TEST_F(Files, ZipMembersFromDataKemAndFromThePlayersOwnFile) {
    std::vector<formats::PackMember> members = {{"fpg/hero.fpg", bytes("hero")}, {"a.map", bytes("map!")}};
    formats::Bytes zip;
    std::string why;
    // Two members: one under a folder, one at the top level.
    ASSERT_TRUE(tools::build_zip(members, &zip, &why)) << why;
    // check runs the same lookups against whichever zip source is set up; where names that source
    // in failure messages.
    auto check = [&](const char* where) {
        std::string name = "HERO.FPG";  // found at the second attempt, under fpg/
        std::FILE* f = library::kem_open_file(name);
        ASSERT_NE(f, nullptr) << where;
        EXPECT_EQ(contents(f), "hero");
        // memz_open_file finds a.map from "dir\\A.MAP", so the folder and case of the asked name
        // do not matter here, unlike in kemz_open_file below.
        std::FILE* g = library::memz_open_file("dir\\A.MAP");
        ASSERT_NE(g, nullptr) << where;
        EXPECT_EQ(contents(g), "map!");
        EXPECT_EQ(library::memz_open_file("none.map"), nullptr);
        EXPECT_EQ(library::kemz_open_file("hero.fpg"), 0);  // not without its folder
    };
    put("data.kem", zip);
    check("data.kem");
    // With data.kem gone and nothing on disk, a.map is not found at all.
    fs::remove("data.kem");
    std::string name = "a.map";
    EXPECT_EQ(library::kem_open_file(name), nullptr);

    // Appended: positions inside the archive count from its start in the player.
    formats::Bytes player(3000, 0x90), prog(77, 1);
    // The bundle is the player's 3000 bytes, then the 77-byte program, then the zip. The zip
    // therefore starts at 3000 + 77 = 3077, the value given to datastartpos, and exebin names the
    // file to read it from.
    put("game", tools::build_bundle(player, prog, zip));
    library::files.exebin = (dir_ / "game").string();
    library::files.datastartpos = 3077;
    check("appended");
    // A damaged member is not found.
    formats::Bytes bad = zip;
    bad[43] ^= 0xFF;  // inside the compressed data of fpg/hero.fpg
    // exebin and datastartpos still point into game, which now carries the damaged zip.
    put("game", tools::build_bundle(player, prog, bad));
    // The damaged member gives 0 even when asked for by its full name.
    EXPECT_EQ(library::kemz_open_file("fpg/hero.fpg"), 0);
}

TEST_F(Files, ZipLookupsPrintTheirTrace) {
    formats::Bytes zip;
    std::string why;
    ASSERT_TRUE(tools::build_zip({{"a.map", bytes("m")}}, &zip, &why));
    put("data.kem", zip);
    // Quiet unless asked for (--verbose); on stderr, never mixed with a game's output.
    files.zip_trace = false;
    // Capturing stderr shows that with zip_trace off, the lookup prints nothing.
    testing::internal::CaptureStderr();
    std::FILE* quiet = library::memz_open_file("a.map");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(quiet, nullptr);
    std::fclose(quiet);
    files.zip_trace = true;
    testing::internal::CaptureStderr();
    std::FILE* f = library::memz_open_file("a.map");
    std::string out = testing::internal::GetCapturedStderr();
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // Each piece must appear somewhere in the trace, but their order is not checked. "Read 1 of 1
    // byte" and "len: 1" match the one-byte member "m".
    for (const char* line : {"kemz open file: [a.map]\n", "loaded zip: ", "Looking for a.map\n", "FOUND IT!\n",
                             "Read 1 of 1 byte\n", "zipptr ", ", len: 1\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
}

TEST_F(Files, MemoryStreamsAndTemporaryFiles) {
    const std::uint8_t data[] = {1, 2, 3, 4, 5};
    // library::fmemopen gives a read stream over the five bytes.
    std::FILE* f = library::fmemopen(data, sizeof data);
    ASSERT_NE(f, nullptr);
    // Seeking 2 before the end puts the position at 3, so fgetc gives data[3] = 4 and ftell then
    // reports 4.
    ASSERT_EQ(std::fseek(f, -2, SEEK_END), 0);
    EXPECT_EQ(std::fgetc(f), 4);
    EXPECT_EQ(std::ftell(f), 4);
    std::fclose(f);

    // With TMP pointing at the test folder, tmpfile_name makes its files there, as the parent_path
    // check shows.
    setenv("TMP", dir_.c_str(), 1);
    // Both names already exist as files when tmpfile_name returns.
    std::string a = library::tmpfile_name("kemwav"), b = library::tmpfile_name("kempcm");
    EXPECT_TRUE(fs::exists(a) && fs::exists(b));
    EXPECT_EQ(fs::path(a).parent_path(), dir_);
    // closefiles deletes both temporary files and brings files.tmpcount back to 0.
    library::closefiles();
    EXPECT_FALSE(fs::exists(a) || fs::exists(b));
    EXPECT_EQ(files.tmpcount, 0);
    // TMP is removed so that later tests get the default location.
    unsetenv("TMP");
}

// A program loading every kind of resource, given the game folder to take it from.
std::string loader_program() {
    // calls_program stores each call's result in r, r+1 and so on, and ends with exit(0). That
    // ending is cut off below and replaced.
    std::string p = calls_program({{"load_fpg", {"\"graphs\\\\hero.fpg\""}}, {"load_map", {"\"one.map\""}},
                                   {"load_map", {"\"pic.pcx\""}}, {"load_pal", {"\"b.pal\""}},
                                   {"load_fnt", {"\"f.fnt\""}}});
    // exit(10 * font + pal result + map codes - 2001): 11 when everything loaded.
    std::size_t at = p.rfind("    PUSH 0\n    CALLF exit");
    // Adds r+4 (load_fnt) times 10, r+3 (load_pal), and r+1 and r+2 (the two load_map results),
    // then subtracts 2001. The load_fpg result in r is left out of the sum.
    return p.substr(0, at) +
           "    PUSHGLOBAL r+4\n    MULK 10\n    PUSHGLOBAL r+3\n    ADD\n    PUSHGLOBAL r+1\n    ADD\n"
           "    PUSHGLOBAL r+2\n    ADD\n    SUBK 2001\n    CALLF exit\n";
}

// One member of each kind, named as loader_program asks for them. hero.fpg sits under fpg/, which
// the lookup reaches from "graphs\\hero.fpg".
std::vector<formats::PackMember> game_files() {
    auto pal = ramp_palette(), other = ramp_palette(7);
    std::vector<formats::Image> glyphs(256);
    glyphs['x'] = test_image(3, 5);
    return {{"fpg/hero.fpg", formats::make_fpg({test_image(3, 3)}, pal.data())},
            {"one.map", formats::make_map(test_image(2, 2), pal.data())},
            {"pic.pcx", formats::make_pcx(test_image(3, 2), pal.data())},
            {"b.pal", formats::make_pal(other.data())},
            {"f.fnt", formats::make_fnt(glyphs, {}, pal.data())}};
}

TEST_F(Files, AProgramLoadsEveryKindFromDiskAndFromThePack) {
    auto members = game_files();
    // In the first run every file lies loose on disk.
    for (const auto& m : members) put(m.name, m.data);
    auto o = run(loader_program());
    EXPECT_EQ(o.status, 11) << o.err;

    // In the second run only the pack holds the files; it is built for this very program, since a
    // pack for another program is ignored.
    for (const auto& m : members) fs::remove(m.name);
    auto prog = tools::assemble(loader_program());
    formats::Bytes pack;
    std::string why;
    ASSERT_TRUE(tools::build_pack(prog.program, members, &pack, &why)) << why;
    put("game.dat", pack);
    o = run(loader_program());
    EXPECT_EQ(o.status, 11) << o.err;
}

// The bundle tool makes one file that runs the game with its data inside.
TEST_F(Files, StandAloneGameFromTheBundleTool) {
    auto prog = tools::assemble(loader_program());
    ASSERT_TRUE(prog.ok) << prog.error;
    put("prog.prg", prog.program);
    for (const auto& m : game_files()) put("data/" + m.name, m.data);
    // Runs the bundle tool as a shell command, giving it the output name game, the player, the
    // program and the data folder.
    std::string cmd = std::string(KEMDX_BUNDLE) + " game " + KEMDX_PLAYER + " prog.prg data";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    fs::create_directory("elsewhere");  // nothing on disk where it runs
    // Runs the bundled game from a folder with no data, using dummy SDL drivers and KEMDX_FAST and
    // KEMDX_VERBOSE set. Its output goes to elsewhere/out.txt.
    int st = std::system("cd elsewhere && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KEMDX_FAST=1 KEMDX_VERBOSE=1 ../game > out.txt 2>&1");
    // WEXITSTATUS only has meaning when the game exited normally.
    ASSERT_TRUE(WIFEXITED(st));
    std::ifstream out("elsewhere/out.txt");
    std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_EQ(WEXITSTATUS(st), 11) << text;
    // "FOUND IT!" is a line of the zip trace, so the data came from the zip inside the game file.
    EXPECT_NE(text.find("FOUND IT!"), std::string::npos) << text;
}

}  // namespace
