// Errors by number, the ignore list, the image's ignore-errors option, and
// runtime functions that this build does not provide.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "runtime/bindings.h"
#include "runtime/options.h"
#include "tests/harness.h"
#include "vm/errors.h"
#include "vm/functions.h"

using kemdx::test::run;

namespace {

// A program that first runs `before`, then asks to ignore `count` different error
// numbers (1000, 1001, ...), then runs `after` and exits with 7.
std::string fill_ignore_list(const char* before, int count, const char* after = "") {
    return std::string(".global i\nmain:\n    TYPE 1\n    PARAMS 0\n") + before + R"(
l:  PUSHGLOBAL i
    ADDK 1000
    CALLFDROP ignore_error
    PUSH i
    PREINC
    PUSH )" + std::to_string(count) + R"(
    LT
    JUMPF done
    JUMP l
done:
)" + after + R"(
    PUSH 7
    CALLF exit
)";
}

// An image carrying the ignore-errors option never stops on an error.
TEST(Errors, ImageOptionIgnoresErrors) {
    auto o = run(fill_ignore_list(".ignore_errors\n", 130));
    EXPECT_EQ(o.status, 7) << o.err;
}

// 127 different numbers fill the list; the next call raises 168.
TEST(Errors, IgnoreListFullRaises168) {
    auto o = run(fill_ignore_list("", 127, "    PUSH 5000\n    CALLFDROP ignore_error\n"));
    EXPECT_EQ(o.status, 26);
    EXPECT_NE(o.err.find("error 168 in ignore_error"), std::string::npos) << o.err;
}

TEST(Errors, IgnoreListFullButIgnoring168) {
    auto o = run(fill_ignore_list("    PUSH 168\n    CALLFDROP ignore_error\n", 130));
    EXPECT_EQ(o.status, 7) << o.err;
}

TEST(Errors, EveryNumberedFunctionHasItsRoutine) {
    // The table is complete: no program meets "not available in this build".
    kemdx::runtime::bind_all_functions();
    for (int n = 0; n < 256; n++) {
        const auto& f = kemdx::vm::function_info[n];
        if (f.name && f.args >= 0) {
            EXPECT_NE(kemdx::vm::vm.routine[n], nullptr) << n << " " << f.name;
        }
    }
}

// One table: every number once, each with words, and the names mean their numbers.
TEST(Errors, TableHasOneEntryPerNumberWithWords) {
    std::set<int> seen;
#define ERR(number, id, words)                          \
    EXPECT_TRUE(seen.insert(number).second) << number; \
    EXPECT_EQ(kemdx::err::id, number);                  \
    EXPECT_STREQ(kemdx::err::text(number), words);
#include "vm/errors.def"
#undef ERR
    EXPECT_EQ(kemdx::err::text(126), nullptr);
    EXPECT_EQ(kemdx::err::cannot_open, 105);
}

// The stop line says what went wrong in words, and the file with the system's reason.
TEST(Errors, StopLineNamesTheFailureInWords) {
    auto o = run("main:\n TYPE 1\n PARAMS 0\n PUSH 0\n PUSH 5000\n PUSH 0\n CALLF graphic_info\n");
    EXPECT_EQ(o.status, 26);
    EXPECT_NE(o.err.find("kemdx: error 110 in graphic_info (graphic code out of range), process "),
              std::string::npos) << o.err;
    o = run(".string n, 20, \"no/such/hero.fpg\"\nmain:\n TYPE 1\n PARAMS 0\n PUSH n\n CALLF load_fpg\n");
    EXPECT_NE(o.err.find("kemdx: error 105 in load_fpg (cannot open \"no/such/hero.fpg\": No such file or "
                         "directory), process "),
              std::string::npos) << o.err;
    // A file of the wrong kind is named too.
    namespace fs = std::filesystem;
    const fs::path old = fs::current_path();
    char dir[] = "/tmp/kemdx-errorsXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    fs::current_path(dir);
    std::ofstream(fs::path(dir) / "bad.fpg") << "this is not a graphic collection";
    o = run(".string n, 20, \"bad.fpg\"\nmain:\n TYPE 1\n PARAMS 0\n PUSH n\n CALLF load_fpg\n");
    fs::current_path(old);
    fs::remove_all(dir);
    EXPECT_NE(o.err.find("kemdx: error 106 in load_fpg (not an FPG file: \"bad.fpg\"), process "), std::string::npos)
        << o.err;
}

// One rule for on/off settings; sizes, counts and words are checked before a run.
TEST(Settings, ValuesAreCheckedByOneRule) {
    using namespace kemdx::runtime;
    for (const char* on : {"1", "on", "yes", "true", "ON", "True"}) EXPECT_EQ(parse_on_off(on), 1) << on;
    for (const char* off : {"0", "off", "no", "false", "NO"}) EXPECT_EQ(parse_on_off(off), 0) << off;
    for (const char* bad : {"", "2", "y", "enable"}) EXPECT_EQ(parse_on_off(bad), -1) << bad;
    EXPECT_EQ(parse_size("4K"), 4096);
    EXPECT_EQ(parse_size("16M"), 16 << 20);
    EXPECT_EQ(parse_size("1g"), 1LL << 30);
    for (const char* bad : {"", "K", "-1", "1.5M", "12Q", "99999999999999999999"}) EXPECT_EQ(parse_size(bad), -1) << bad;
    struct {
        const char* variable;
        const char* value;
        bool ok;
    } cases[] = {{"KEMDX_SCALE", "16", true},     {"KEMDX_SCALE", "17", false},  {"KEMDX_SCALE", "-1", false},
                 {"KEMDX_HEAP", "1G", true},      {"KEMDX_HEAP", "2G", false},   {"KEMDX_FILES", "unrestricted", true},
                 {"KEMDX_FILES", "all", false},   {"KEMDX_SCREENSHOT_FORMAT", "png", true},
                 {"KEMDX_SCREENSHOT_FORMAT", "gif", false}, {"KEMDX_MAX_FRAMES", "0", true},
                 {"KEMDX_MAX_FRAMES", "1e3", false}, {"KEMDX_VSYNC", "off", true}, {"KEMDX_VSYNC", "of", false}};
    for (const auto& c : cases) {
        const Setting* s = nullptr;
        for (const Setting& st : settings())
            if (std::string(st.variable) == c.variable) s = &st;
        ASSERT_NE(s, nullptr) << c.variable;
        std::string why = check_setting(*s, c.value);
        EXPECT_EQ(why.empty(), c.ok) << c.variable << "=" << c.value << ": " << why;
        if (!c.ok) {
            EXPECT_EQ(why.find(std::string(c.variable) + "=" + c.value + ": "), 0u) << why;
        }
    }
}

TEST(Errors, UnprovidedAndUnassignedFunctionsLeaveStack) {
    // 47 (system) and 200 (unassigned) leave the stack as built; only ip moves.
    auto o = run(R"(
main:
    TYPE 1
    PARAMS 0
    PUSH 40
    CALLF 47
    CALLF 200
    CALLF exit
)");
    EXPECT_EQ(o.status, 40) << o.err;
}

TEST(Errors, ExitEndsAtOnceWithStatus) {
    auto o = run(R"(
main:
    TYPE 1
    PARAMS 0
    PUSH 3
    CALLF exit
    PUSH 4
    CALLF exit
)");
    EXPECT_EQ(o.status, 3);
}

TEST(Errors, ZeroArgumentFunctionPushesResult) {
    // let_me_alone takes no argument and leaves one result: sp rises by one.
    auto o = run(R"(
main:
    TYPE 1
    PARAMS 0
    PUSH 9
    CALLF let_me_alone
    DROP
    CALLF exit
)");
    EXPECT_EQ(o.status, 9) << o.err;
}

TEST(Run, EndsWhenNoProcessLeft) {
    auto o = run(R"(
main:
    TYPE 1
    PARAMS 0
    RET
)");
    EXPECT_EQ(o.status, 26);
    EXPECT_EQ(o.err, "");
}

TEST(Run, MaxFramesEndsLikeClosingTheWindow) {
    auto o = run(R"(
.global frames
main:
    TYPE 1
    PARAMS 0
l:  PUSH frames
    PREINC
    DROP
    FRAME
    JUMP l
)",
                 7);
    EXPECT_EQ(o.status, 26);
    EXPECT_EQ(o.word("frames"), 7);
}

// In fast mode every frame lasts one frame time: 24 frames make one second.
TEST(Run, TimersAndFpsInFastMode) {
    auto o = run(R"(
.global frames
main:
    TYPE 1
    PARAMS 0
    PUSH timer
    ASSIGNK 0
l:  FRAME
    PUSH frames
    PREINC
    PUSH 48
    LT
    JUMPF done
    JUMP l
done:
    PUSH 0
    CALLF exit
)",
                 100);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.word("frames"), 48);
    EXPECT_NEAR(kemdx::vm::vm.mem[kemdx::mm::timer], 200, 5);
    EXPECT_NEAR(kemdx::vm::vm.mem[kemdx::mm::fps], 24, 1);
}

}  // namespace
