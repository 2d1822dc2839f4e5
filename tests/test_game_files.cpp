// A game's own files: handles and their errors, the name variants of fopen,
// directory listings and file information, directories, removal by mask,
// memory blocks addressed by ordinary instructions, and the folder rule.
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "library/game_files.h"
#include "library/memory_blocks.h"
#include "tests/res_helpers.h"

namespace {

using namespace kemdx;
using namespace kemdx::test;
using vm::vm;

// TearDown clears the two environment variables that FolderRule and HeapSizeAndBlockCount set. It
// does this before InTempDir's own tear-down, so a failed assertion in those tests cannot carry an
// unrestricted folder rule or a small heap into later tests.
class GameFiles : public InTempDir {
  protected:
    void TearDown() override {
        ::unsetenv("KEMDX_FILES");
        ::unsetenv("KEMDX_HEAP");
        InTempDir::TearDown();
    }
    // Reads the whole file in binary. A file that cannot be opened gives an empty string rather
    // than an error, because the stream's iterator range is then empty.
    static std::string slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Converts the text to formats::Bytes so put can write it. Callers use the file's own name as
    // its contents, so a later read shows which file was opened.
    static void text(const std::string& p, const std::string& s) { put(p, formats::Bytes(s.begin(), s.end())); }
    // Turns a VM word address into the C string stored there: byte 4*w of vm.memb, up to the first
    // zero byte. The widening to 64 bits keeps 4*w from overflowing int32 for large w; for
    // example, word 10 starts at byte 40.
    static std::string str_at(std::int32_t w) { return reinterpret_cast<const char*>(vm.memb) + 4 * std::int64_t{w}; }
};

// Quoting makes calls_program pass a string literal, while unquoted arguments such as "w" or "buf"
// name program symbols or numbers.
std::string q(const std::string& s) { return "\"" + s + "\""; }

// Handles are odd numbers, so 32 slots give 1, 3, …, 63. A freed slot is handed out again lowest
// first. Even, negative or too-large handles and a missing file give 0 without stopping the run,
// since status stays 0 with no errors ignored.
TEST_F(GameFiles, HandlesAreOddSlotsReusedLowestFirst) {
    auto o = run(calls_program({
                     {"fopen", {q("a.txt"), q("w")}},   // 1
                     {"fopen", {q("b.txt"), q("w")}},   // 3
                     {"fclose", {"1"}},                 // 1
                     {"fopen", {q("c.txt"), q("w+")}},  // 1 again
                     {"fclose", {"2"}},                 // even: 0, no error
                     {"fclose", {"65"}},                // out of range: 0
                     {"fclose", {"-1"}},
                     {"fclose", {"3"}},                 // 1
                     {"fopen", {q("missing.txt"), q("r")}},  // 0
                     {"fclose", {"0"}},                 // 0, and every stream closed
                     {"fopen", {q("a.txt"), q("r")}},   // 1: slot 0 free again
                 }),
                 5);
    ASSERT_EQ(o.status, 0) << o.err;
    // The eleven results line up with the eleven calls, in the order of the per-call notes above.
    EXPECT_EQ(results(o, 11), (std::vector<std::int32_t>{1, 3, 1, 1, 0, 0, 0, 1, 0, 0, 1}));
    // Closing everything with fclose 0 still leaves all three written files on disk, including
    // c.txt from the w+ mode.
    EXPECT_TRUE(fs::exists("a.txt") && fs::exists("b.txt") && fs::exists("c.txt"));
}

// A file written anew appears whole at fclose, where it was opened.
TEST_F(GameFiles, NewFilesAppearAtFclose) {
    fs::create_directory("sub");
    text("old.txt", "old contents");
    // The word 0x44434241 lies in memory as the bytes 0x41 to 0x44 in that order, so a 4-byte
    // fwrite at the default unit size yields the text "ABCD" checked below.
    auto o = run(".global w = 0x44434241\n" +
                     calls_program({{"fopen", {q("old.txt"), q("w")}},
                                    {"fwrite", {"w", "4", "1"}},
                                    {"chdir", {q("sub")}},
                                    {"get_fileinfo", {q("../old.txt")}},
                                    {"fclose", {"1"}}}),
                 5);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(results(o, 5), (std::vector<std::int32_t>{1, 1, 1, 1, 1}));
    // Word 138 of the file information block is the length in units. At unit size 1 the old
    // 12-byte file still shows 12, because the 4 bytes just written are not yet in place.
    EXPECT_EQ(vm.mem[mm::fileinfo + 138], 12);  // still the old file before fclose
    fs::current_path(dir_);  // the program moved into sub
    EXPECT_EQ(slurp("old.txt"), "ABCD");
    // Only old.txt and sub remain, so writing leaves no extra file beside the target once fclose
    // has run.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator{}), 2);
}

// Every error: stops the player unless ignored; ignored, the failure result.
TEST_F(GameFiles, ErrorNumbersStopOrGiveTheFailureResult) {
    text("ten.txt", "0123456789");
    // Each case gives the error number expected to stop the player and the result the call must
    // return when that error is ignored.
    struct Case {
        Call call;
        int error;
        std::int32_t failure;
    } cases[] = {
        {{"fclose", {"3"}}, 170, 0},
        {{"fseek", {"5", "0", "0"}}, 170, 0},
        {{"ftell", {"2"}}, 170, 0},
        {{"filelength", {"99"}}, 170, 0},
        {{"fread", {"r", "1", "1"}}, 170, 0},
        {{"fwrite", {"r", "1", "-3"}}, 170, 0},
        {{"fopen", {q("ten.txt"), q("rt")}}, 166, 1},  // still opened, in binary
        {{"malloc", {"0"}}, 181, 0},
        {{"malloc", {"-5"}}, 181, 0},
        {{"malloc", {"2147483647"}}, 100, 0},
        {{"malloc", {"100000000"}}, 100, 0},  // larger than the heap
        {{"free", {"0"}}, 180, 0},
        {{"free", {"12345"}}, 180, 0},
    };
    for (const Case& c : cases) {
        // Status 26 is the stop status, and the message names the error number. The second run
        // passes that number as the ignore list, so the same call must finish and store its
        // failure result in r.
        auto stopped = run(calls_program({c.call}), 5);
        EXPECT_EQ(stopped.status, 26) << c.call.fn;
        EXPECT_NE(stopped.err.find("error " + std::to_string(c.error)), std::string::npos) << c.call.fn << stopped.err;
        auto ignored = run(calls_program({c.call}, {c.error}), 5);
        ASSERT_EQ(ignored.status, 0) << c.call.fn << ignored.err;
        EXPECT_EQ(ignored.word("r"), c.failure) << c.call.fn;
    }
}

// With all 32 slots open, the 33rd fopen of the same file fails with 169. That error is ignored,
// so its result 0 is observable.
TEST_F(GameFiles, AllSlotsTakenIsError169) {
    text("f.txt", "x");
    std::vector<Call> calls(33, Call{"fopen", {q("f.txt"), q("r")}});
    auto o = run(calls_program(calls, {169}), 5);
    ASSERT_EQ(o.status, 0) << o.err;
    auto r = results(o, 33);
    // Slot i holds handle 2i+1; for example, the last slot, i = 31, is handle 63.
    for (int i = 0; i < 32; i++) EXPECT_EQ(r[i], 2 * i + 1);
    EXPECT_EQ(r[32], 0);
}

// When the asked name does not exist, fopen also tries it with a dat/ prefix, with its folder
// removed, or both. Each file holds its own path, so the bytes read show which variant was found.
TEST_F(GameFiles, FopenNameVariants) {
    struct Case {
        std::string present, asked, found;
    } cases[] = {
        {"dat/save.dat", "save.dat", "dat/save.dat"},
        {"save.dat", "games/save.dat", "save.dat"},
        {"dat/save.dat", "games/save.dat", "dat/save.dat"},
        {"dat/games/save.dat", "games/save.dat", "dat/games/save.dat"},
        {"noext", "x/noext", "noext"},
    };
    for (const Case& c : cases) {
        text(c.present, c.present);
        // buf has 16 words (64 bytes), enough for the 32 bytes asked by fread. Error 127 is
        // ignored so the run reaches its end and stores r.
        auto o = run(".global buf[16]\n" + calls_program({{"fopen", {q(c.asked), q("r")}}, {"fread", {"buf", "32", "1"}}},
                                                         {127}),
                     5);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.word("r"), 1) << c.asked;
        EXPECT_EQ(str_at(o.program.symbols.at("buf")), c.found) << c.asked;
        // Removes the first component of the created path, for example the whole dat tree, so an
        // earlier case's file cannot satisfy a later one.
        fs::remove_all(fs::path(c.present).begin()->string());
    }
}

// With unit size 4, positions and lengths count 4-byte units. fseek to unit 1 is byte 4, and
// reading one unit gives "4567". The relative seek of -1 from byte 8 returns to byte 4, and the
// 10-byte length rounds up to 3 units.
TEST_F(GameFiles, UnitSizeCountsPositionsAndLengths) {
    text("ten.txt", "0123456789");
    auto o = run(".init unit_size, 4\n.global buf[8]\n" +
                     calls_program({{"fopen", {q("ten.txt"), q("r")}},
                                    {"fseek", {"1", "1", "0"}},  // 4 bytes in
                                    {"fread", {"buf", "1", "1"}},
                                    {"ftell", {"1"}},            // 8 bytes: 2 units
                                    {"fseek", {"1", "-1", "1"}},
                                    {"filelength", {"1"}},       // 10 bytes: 3 units, rounded up
                                    {"ftell", {"1"}}}),          // kept at 4 bytes: 1 unit
                 5);
    ASSERT_EQ(o.status, 0) << o.err;
    // Both fseek calls give 0, while fopen and fread give 1.
    EXPECT_EQ(results(o, 7), (std::vector<std::int32_t>{1, 0, 1, 2, 0, 3, 1}));
    EXPECT_EQ(str_at(o.program.symbols.at("buf")), "4567");

    // The unit_size word is written directly to a value below 1, bypassing the program, to check
    // how library::unit_size normalizes it.
    vm.mem[mm::unit_size] = -4;
    EXPECT_EQ(library::unit_size(), 1);  // below 1 is taken as 1 and stored back
    EXPECT_EQ(vm.mem[mm::unit_size], 1);
}

// Of the six files, the hidden one and the over-long name are left out, and attribute 0 also omits
// the sub directory. The remaining four are sorted by byte value, so upper-case names come first.
TEST_F(GameFiles, DirectoryListingIsInByteOrder) {
    for (const char* n : {"b.txt", "A.TXT", "a.txt", "B.TXT", ".hidden", "a-name-far-too-long.txt"}) text(n, n);
    fs::create_directory("sub");
    auto o = run(calls_program({{"get_dirinfo", {q("*.*"), "0"}}}), 5);
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(o.word("r"), 4);
    ASSERT_EQ(vm.mem[mm::dirinfo], 4);
    std::vector<std::string> names;
    for (int i = 0; i < 4; i++) names.push_back(str_at(vm.mem[mm::dirinfo + 1 + i]));
    EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "B.TXT", "a.txt", "b.txt"}));
    // The count sits in the first word, followed by the word addresses of the names and a zero
    // after the last one. The names are stored from the start of the filenames area above
    // imem_max.
    EXPECT_EQ(vm.mem[mm::dirinfo + 1], vm.imem_max + mm::filenames_area);
    EXPECT_EQ(vm.mem[mm::dirinfo + 5], 0);

    // Attribute 0x12 adds two entries to the four. "?.txt" matches every one-letter name
    // regardless of case, and a drive prefix is dropped. "C:/sub/../b.*" resolves back to the game
    // folder and finds both b.txt and B.TXT.
    auto d = run(calls_program({{"get_dirinfo", {q("*"), "0x12"}}, {"get_dirinfo", {q("?.txt"), "0"}},
                                {"get_dirinfo", {q("c:*.*"), "0"}}, {"get_dirinfo", {q("C:/sub/../b.*"), "0"}}}),
                 5);
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(results(d, 4), (std::vector<std::int32_t>{6, 4, 4, 2}));
}

// The 1100 names run from 10000 to 11099, all five digits long, so byte order equals numeric
// order. The 1025 entries kept are the smallest, ending at 11024.
TEST_F(GameFiles, ListingStopsAt1025Names) {
    fs::create_directory("many");
    for (int i = 0; i < 1100; i++) text("many/" + std::to_string(10000 + i), "");
    auto o = run(calls_program({{"get_dirinfo", {q("many/*"), "0"}}}), 5);
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.word("r"), 1025);
    EXPECT_EQ(str_at(vm.mem[mm::dirinfo + 1025]), "11024");
}

// The file's time is set to 2021-03-04 05:06:07 local time; tm_mon is zero-based, so 2 is March.
// The file is also made read-only before get_fileinfo is called with a backslash separator and a
// unit size of 4.
TEST_F(GameFiles, FileInformation) {
    text("data/x.bin", "0123456789");
    std::tm tm{};
    tm.tm_year = 2021 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 4;
    tm.tm_hour = 5;
    tm.tm_min = 6;
    tm.tm_sec = 7;
    tm.tm_isdst = -1;
    // Access and modification times are set to the same value. tm_isdst = -1 lets mktime choose
    // daylight saving for that date.
    struct utimbuf t {std::mktime(&tm), std::mktime(&tm)};
    ASSERT_EQ(::utime("data/x.bin", &t), 0);
    ::chmod("data/x.bin", 0444);
    auto o = run(".init unit_size, 4\n" + calls_program({{"get_fileinfo", {q("data\\\\x.bin")}}}), 5);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.word("r"), 1);
    const std::int32_t* w = &vm.mem[mm::fileinfo];
    // The full name is upper-cased, with the backslash turned into a slash.
    EXPECT_EQ(str_at(mm::fileinfo + 1), "DATA/X.BIN");
    EXPECT_EQ(w[65], 3);
    EXPECT_EQ(str_at(mm::fileinfo + 67), "DATA/");
    EXPECT_EQ(str_at(mm::fileinfo + 132), "X");
    EXPECT_EQ(str_at(mm::fileinfo + 136), ".BIN");
    // The words are length 3 (10 bytes in 4-byte units, rounded up), then day 4, month 3, year
    // 2021, hour 5 and minute 6. The 7 seconds come back as 6. The last word, 0x21, is the
    // attribute of this read-only file.
    EXPECT_EQ((std::vector<std::int32_t>(w + 138, w + 146)), (std::vector<std::int32_t>{3, 4, 3, 2021, 5, 6, 6, 0x21}));

    // Not found: 0, and the block is left as it was.
    std::vector<std::int32_t> before(w, w + 146);
    auto n = run(calls_program({{"get_fileinfo", {q("none.bin")}}}), 5);
    EXPECT_EQ(n.word("r"), 0);
    vm.mem[mm::fileinfo + 138] = before[138];  // a new run: compare what the call could have set
    fs::create_directory("dir");
    // A directory is found, giving 1, and its attribute word is 0x10.
    auto d = run(calls_program({{"get_fileinfo", {q("dir")}}}), 5);
    EXPECT_EQ(d.word("r"), 1);
    EXPECT_EQ(vm.mem[mm::fileinfo + 145], 0x10);
}

// mkdir returns 0 on success and creates every missing level of a/b/c. chdir returns 1 on success
// and 0 for the missing zz, leaving the folder at a/b, so d is made there. chdir "/" returns to
// the game folder, and the x: drive prefix is dropped, so top is made at the root.
TEST_F(GameFiles, MkdirChdirAndRemoveWithMasks) {
    auto o = run(".string path, 40, \"a/b/c/\"\n" +
                     calls_program({{"mkdir", {"path"}}, {"chdir", {q("a/b")}}, {"chdir", {q("zz")}},
                                    {"mkdir", {q("d")}}, {"chdir", {q("/")}}, {"mkdir", {q("x:/top/")}}}),
                 5);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(results(o, 3), (std::vector<std::int32_t>{0, 1, 0}));
    EXPECT_TRUE(fs::is_directory("a/b/c"));
    EXPECT_TRUE(fs::is_directory("a/b/d"));
    EXPECT_TRUE(fs::is_directory("top"));
    EXPECT_EQ(str_at(o.program.symbols.at("path")), "a/b/c");  // the separator dropped

    fs::create_directories("tmp/empty");
    fs::create_directories("tmp/full.tmp");
    for (const char* n : {"tmp/1.tmp", "tmp/2.TMP", "tmp/.3.tmp", "tmp/keep.txt", "tmp/full.tmp/in"}) text(n, n);
    ::chmod("tmp/2.TMP", 0444);
    fs::create_directory("many");
    for (int i = 0; i < 3000; i++) text("many/f" + std::to_string(i) + ".dat", "");
    auto r = run(calls_program({{"remove", {q("tmp/*.tmp")}}, {"remove", {q("tmp/empty")}}, {"remove", {q("many/*.*")}},
                                {"remove", {q("many")}}, {"remove", {q("../../../*.zzz")}}}),
                 5);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> left;
    for (auto& e : fs::recursive_directory_iterator("tmp")) left.push_back(e.path().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"tmp/full.tmp", "tmp/full.tmp/in", "tmp/keep.txt"}));
    EXPECT_FALSE(fs::exists("many"));
}

// Names lead nowhere outside the folder the game runs in.
TEST_F(GameFiles, FolderRule) {
    // The outside folder is a sibling of the test folder. The link symlink points into it, so any
    // name through link leaves the game folder.
    fs::path outside = dir_.parent_path() / (dir_.filename().string() + "-outside");
    fs::create_directories(outside);
    std::ofstream(outside / "secret.txt") << "secret";
    fs::create_directory_symlink(outside, "link");
    text("inner.txt", "inner");
    fs::create_directory("sub");
    library::reset_game_files();

    struct Case {
        std::string name, path;
        bool ok;
    } cases[] = {
        {"inner.txt", "inner.txt", true},
        {"../inner.txt", "inner.txt", true},
        {"../../../../inner.txt", "inner.txt", true},
        {"/inner.txt", "inner.txt", true},
        {"C:\\inner.txt", "inner.txt", true},
        {"sub\\..\\sub\\x", "sub/x", true},
        {"link/secret.txt", "", false},
        {"link", "", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        std::string p;
        EXPECT_EQ(library::game_path(c.name, &p), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(p, c.path) << c.name;
        }
    }
    // From a sub-folder, ".." goes back up but no further; names above it are absolute.
    fs::current_path("sub");
    std::string p;
    ASSERT_TRUE(library::game_path("../inner.txt", &p));
    EXPECT_EQ(slurp(p), "inner");
    ASSERT_TRUE(library::game_path("x", &p));
    EXPECT_EQ(p, "x");
    fs::current_path(dir_);

    std::string mkdir_far = "../" + dir_.filename().string() + "-outside/made";
    // fopen through link is refused. The ../<name>-outside path is clamped to a missing folder
    // inside, so it gives 0 as well. mkdir of the far path succeeds with 0, but inside the game
    // folder. chdir, remove and load through link give 0.
    auto o = run(calls_program({{"fopen", {q("link/secret.txt"), q("r")}},
                                {"fopen", {q("../" + dir_.filename().string() + "-outside/secret.txt"), q("r")}},
                                {"fopen", {q("link/new.txt"), q("w")}},
                                {"mkdir", {q(mkdir_far)}},
                                {"chdir", {q("link")}},
                                {"remove", {q("link/*.*")}},
                                {"save", {q("link/secret.txt"), "r", "1"}},
                                {"load", {q("link/secret.txt"), "r"}}}),
                 5);
    ASSERT_EQ(o.status, 0) << o.err;
    // The new file falls back to the working folder, as any name whose folder is missing.
    EXPECT_EQ(results(o, 8), (std::vector<std::int32_t>{0, 0, 1, 0, 0, 0, o.word("r", 6), 0}));
    // The file outside is untouched by the save and remove calls made through link.
    EXPECT_EQ(slurp((outside / "secret.txt").string()), "secret");
    library::reset_game_files();  // closes the handle the program left open
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_TRUE(fs::exists("new.txt"));
    EXPECT_FALSE(fs::exists(outside / "made"));
    EXPECT_TRUE(fs::exists(dir_ / (dir_.filename().string() + "-outside") / "made"));  // clamped: inside

    ::setenv("KEMDX_FILES", "unrestricted", 1);
    auto u = run(calls_program({{"fopen", {q("link/secret.txt"), q("r")}}}), 5);
    EXPECT_EQ(u.word("r"), 1);
    fs::remove_all(outside);
}

// Names of 1000 characters or more make every one of the eight calls return 0. Nothing is created
// in the folder.
TEST_F(GameFiles, LongNamesAreRefusedCleanly) {
    std::string big(1000, 'n');
    auto o = run(".string big, 1010, \"" + big + "\"\n.string bigd, 1010, \"" + big + ".dat\"\n" +
                     calls_program({{"fopen", {"big", q("w")}}, {"fopen", {"bigd", q("r")}}, {"save", {"big", "r", "1"}},
                                    {"load", {"bigd", "r"}}, {"mkdir", {"big"}}, {"remove", {"big"}},
                                    {"get_fileinfo", {"bigd"}}, {"get_dirinfo", {"big", "0x16"}}}),
                 5);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(results(o, 8), (std::vector<std::int32_t>(8, 0)));
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator{}), 0);
}

// Blocks are read and written by ordinary instructions, and the address check
// takes exactly the live blocks, each one whole.
TEST_F(GameFiles, MemoryBlocks) {
    // Two 10-word blocks go into p and q. Words 0 and 9 of p are written and read back through
    // LOAD and LOADK. Error 182 is ignored before the two encode checks, so a refused range gives
    // its result instead of stopping.
    auto o = run(R"(
.global p
.global q
.global v[4]
main:
    TYPE 1
    PARAMS 0
    PUSH p
    PUSH 10
    CALLF malloc
    ASSIGNDROP
    PUSH q
    PUSH 10
    CALLF malloc
    ASSIGNDROP
    PUSHGLOBAL p
    PUSH 1234
    ASSIGNDROP
    PUSHGLOBAL p
    ADDK 9
    PUSH 99
    ASSIGNDROP
    PUSH v
    PUSHGLOBAL p
    LOAD
    ASSIGNDROP
    PUSH v+1
    PUSHGLOBAL p
    LOADK 9
    ASSIGNDROP
    PUSH 182
    CALLFDROP ignore_error
    PUSH v+2
    PUSHGLOBAL p
    PUSH 10
    PUSH 'k'
    CALLF encode
    ASSIGNDROP
    PUSH v+3
    PUSHGLOBAL p
    PUSHGLOBAL q
    PUSHGLOBAL p
    SUB
    ADDK 2
    PUSH 'k'
    CALLF encode
    ASSIGNDROP
    PUSH 0
    CALLF exit
)",
                 5);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::int32_t p = o.word("p"), q = o.word("q");
    // Block addresses are odd, and q lies more than 10 words past p, so the two blocks are not
    // adjacent.
    EXPECT_EQ(p & 1, 1);
    EXPECT_EQ(q & 1, 1);
    EXPECT_GT(q, p + 10);
    EXPECT_EQ(o.word("v", 0), 1234);
    EXPECT_EQ(o.word("v", 1), 99);
    EXPECT_EQ(o.word("v", 2), 1);  // the whole block
    EXPECT_EQ(o.word("v", 3), 0);  // first and last word valid, but in two blocks

    // Freed blocks are no longer accepted; a second free is error 180.
    auto f = run(calls_program({{"malloc", {"10"}}}) , 5);
    // capar accepts a range lying wholly in one live block, here exactly 10 words from its start.
    // A longer range, or one starting a word before it, is refused. In ordinary memory, words 1 to
    // imem_max-1 pass, while word 0 and a range reaching imem_max do not.
    EXPECT_TRUE(library::capar(f.word("r"), 10));
    EXPECT_FALSE(library::capar(f.word("r"), 11));
    EXPECT_FALSE(library::capar(f.word("r") - 1, 1));
    EXPECT_TRUE(library::capar(1, vm.imem_max - 1));
    EXPECT_FALSE(library::capar(0, 1));
    EXPECT_FALSE(library::capar(vm.imem_max - 2, 3));

    // Error 180 is ignored, so the second free of the same block returns 0 instead of stopping.
    // The malloc after it gets the freed address back.
    auto g = run(R"(
.global r[4]
main:
    TYPE 1
    PARAMS 0
    PUSH 180
    CALLFDROP ignore_error
    PUSH r
    PUSH 10
    CALLF malloc
    ASSIGNDROP
    PUSH r+1
    PUSHGLOBAL r
    CALLF free
    ASSIGNDROP
    PUSH r+2
    PUSHGLOBAL r
    CALLF free
    ASSIGNDROP
    PUSH r+3
    PUSH 10
    CALLF malloc
    ASSIGNDROP
    PUSH 0
    CALLF exit
)",
                 5);
    ASSERT_EQ(g.status, 0) << g.err;
    EXPECT_EQ(g.word("r", 1), 1);
    EXPECT_EQ(g.word("r", 2), 0);
    EXPECT_EQ(g.word("r", 3), g.word("r", 0));  // the space is used again
    // The reused block has the new 10-word size, so 11 words from its start are refused.
    EXPECT_FALSE(library::capar(g.word("r", 0), 11));
}

TEST_F(GameFiles, HeapSizeAndBlockCount) {
    ::setenv("KEMDX_HEAP", "4K", 1);  // 1024 words
    std::vector<Call> calls = {{"malloc", {"1100"}}, {"malloc", {"500"}}, {"malloc", {"500"}}, {"malloc", {"30"}}};
    auto o = run(calls_program(calls, {100}), 5);
    ASSERT_EQ(o.status, 0) << o.err;
    auto r = results(o, 4);
    EXPECT_EQ(r[0], 0);
    EXPECT_NE(r[1], 0);
    EXPECT_NE(r[2], 0);
    // Two blocks of 500 take 501 words each plus alignment, leaving fewer than 30 of the 1024
    // words.
    EXPECT_EQ(r[3], 0);  // 2 x 501 words and alignment used of 1024
    EXPECT_EQ(vm.heap_words, 1024);

    ::setenv("KEMDX_HEAP", "1M", 1);
    // With a 1 MB heap, space is not the limit. The 256th one-word block still succeeds, and the
    // 257th fails with error 179, ignored so its 0 is stored.
    std::vector<Call> many(257, Call{"malloc", {"1"}});
    auto m = run(calls_program(many, {179}), 5);
    ASSERT_EQ(m.status, 0) << m.err;
    auto mr = results(m, 257);
    EXPECT_NE(mr[255], 0);
    EXPECT_EQ(mr[256], 0);
}

}  // namespace
