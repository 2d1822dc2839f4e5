// Errors by number, the ignore list, the image's ignore-errors option, and
// runtime functions that this build does not provide.
#include <gtest/gtest.h>

#include "runtime/bindings.h"
#include "tests/harness.h"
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
