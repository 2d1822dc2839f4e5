// Processes: creation, the scheduler's order, frames with percentages, signals,
// family links, get_id, let_me_alone, CLONE, and functions that yield.
#include <gtest/gtest.h>

#include <cstring>

#include "library/library.h"
#include "runtime/startup.h"
#include "tests/harness.h"

using kemdx::test::run;
namespace mm = kemdx::mm;
using kemdx::vm::vm;

namespace {

// Order of execution: each process appends its tag to `log` (one word per run).
const char* kLog = R"(
.global log[64]
.global n
.global sink
)";
std::string with_log(const std::string& body) { return std::string(kLog) + body; }

// Appends `tag` to log: PUSH log; PUSHGLOBAL n; ADD; PUSH tag; ASSIGNDROP; n++.
std::string put(const std::string& tag) {
    return "    PUSH log\n    PUSHGLOBAL n\n    ADD\n    PUSH " + tag +
           "\n    ASSIGNDROP\n    PUSH n\n    PREINC\n    DROP\n";
}

TEST(Scheduler, PriorityThenBlockOrder) {
    // Main creates A (priority 0), B (priority 5), C (priority 0); each logs once a frame.
    auto o = run(with_log(R"(
.locals tag
main:
    TYPE 1
    PARAMS 0
    PUSH2 1, 0
    CALLP worker
    DROP
    PUSH2 2, 5
    CALLP worker
    DROP
    PUSH2 3, 0
    CALLP worker
    DROP
    PUSH priority
    LOCAL
    PUSH -10
    ASSIGNDROP
    FRAME
    PUSH 0
    CALLF exit
.process worker, 2
    PARAMS 2
    TAKEPARAMLOCAL tag
    TAKEPARAMLOCAL priority
loop:
)" + put("0") + R"(
    PUSH log
    PUSHGLOBAL n
    ADD
    SUBK 1
    PUSHLOCAL tag
    ASSIGNDROP
    FRAME
    JUMP loop
)"),
                 10);
    ASSERT_EQ(o.status, 0) << o.err;
    // Frame 1: each child runs at creation (1, 2, 3). Frame 2: B first (priority 5),
    // then A and C in block order; main (priority -10) last and ends the run.
    std::vector<int> got;
    for (int i = 0; i < o.word("n"); i++) got.push_back(o.word("log", i));
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 2, 1, 3}));
}

TEST(Scheduler, FramePercent) {
    // A runs FRAME(50): twice per frame. B runs FRAME(200): every other frame.
    auto o = run(with_log(R"(
.global runs_a
.global runs_b
main:
    TYPE 1
    PARAMS 0
    CALLP half
    DROP
    CALLP twice
    DROP
    PUSH 4
    FRAMEP
    FRAME
    FRAME
    FRAME
    FRAME
    PUSH 0
    CALLF exit
.process half, 2
    PARAMS 0
h:  PUSH runs_a
    PREINC
    DROP
    PUSH 50
    FRAMEP
    JUMP h
.process twice, 3
    PARAMS 0
t:  PUSH runs_b
    PREINC
    DROP
    PUSH 200
    FRAMEP
    JUMP t
)"),
                 20);
    ASSERT_EQ(o.status, 0) << o.err;
    // Main ends at the start of frame 5. `half` runs once at creation (its first
    // yield returns to its creator, which marks it done with 50% carried over), once
    // in frame 2 (50 + 50), then twice in frames 3 and 4. `twice` runs at creation,
    // sits out frame 2, runs in frame 3 and sits out frame 4.
    EXPECT_EQ(o.word("runs_a"), 6);
    EXPECT_EQ(o.word("runs_b"), 2);
}

// signal(p, 0) kills at once in effect: released at the next frame start.
// signal(p, 102) puts p and its whole tree to sleep; signal(type, 1) wakes them all.
TEST(Signals, KillSleepTreeAndByType) {
    auto o = run(R"(
.global kid
.global grandkid
.global other
.global count_before
.global count_after
.global st[3]
.global r[2]
main:
    TYPE 1
    PARAMS 0
    PUSH kid
    CALLP parent
    ASSIGNDROP
    PUSH other
    CALLP leaf
    ASSIGNDROP
    FRAME
    ; sleep kid's tree
    PUSH r
    PUSHGLOBAL kid
    PUSH 102
    CALLF signal
    ASSIGNDROP
    PUSH st
    PUSHGLOBAL grandkid
    LOADK status
    ASSIGNDROP
    ; wake every process of type 3 (kid's children and `other`)
    PUSH r+1
    PUSH2 3, 1
    CALLF signal
    ASSIGNDROP
    PUSH st+1
    PUSHGLOBAL grandkid
    LOADK status
    ASSIGNDROP
    ; kill other: its status is 1 now, its block is released next frame
    PUSHGLOBAL other
    PUSH 0
    CALLFDROP signal
    PUSH st+2
    PUSHGLOBAL other
    LOADK status
    ASSIGNDROP
    FRAME
    PUSH2 2, 0
    CALLFDROP signal
    PUSH 0
    CALLF exit
.process parent, 2
    PARAMS 0
    PUSH grandkid
    CALLP leaf
    ASSIGNDROP
p:  FRAME
    JUMP p
.process leaf, 3
    PARAMS 0
l:  FRAME
    JUMP l
)");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.word("r"), o.word("kid"));  // signal on a process returns it
    EXPECT_EQ(o.word("st"), mm::st_asleep);
    EXPECT_EQ(o.word("r", 1), 0);  // by type: result 0
    EXPECT_EQ(o.word("st", 1), mm::st_alive);
    EXPECT_EQ(o.word("st", 2), mm::st_killed);
    EXPECT_EQ(vm.mem[o.word("other") + mm::loc::status], mm::st_free);
}

TEST(Signals, DeadOrUnknownTargetGivesZero) {
    auto o = run(R"(
.global p
main:
    TYPE 1
    PARAMS 0
    PUSH p
    CALLP quick
    ASSIGNDROP
    PUSHGLOBAL p
    PUSH 0
    CALLF signal
    PUSH 12345
    PUSH 0
    CALLF signal
    ADD
    CALLF exit
.process quick, 2
    PARAMS 0
    RET
)");
    EXPECT_EQ(o.status, 0) << o.err;
}

// A process that ends before its first FRAME still gives its id to the CALLP.
TEST(Processes, RetBeforeFrameYieldsId) {
    auto o = run(R"(
.global p
main:
    TYPE 1
    PARAMS 0
    PUSH p
    CALLP quick
    ASSIGNDROP
    PUSHGLOBAL p
    PUSHID
    SUB
    CALLF exit
.process quick, 2
    PARAMS 0
    RET
)");
    // Main sits at id_start; the child took the next block.
    EXPECT_EQ(o.status, vm.iloc_len) << o.err;
}

// Removing a process with children makes them the root's youngest children in order.
TEST(Processes, OrphansAdoptedByRoot) {
    auto o = run(R"(
.global mid
.global kids[2]
main:
    TYPE 1
    PARAMS 0
    PUSH mid
    CALLP middle
    ASSIGNDROP
    FRAME
    FRAME
    PUSH 0
    CALLF exit
.process middle, 2
    PARAMS 0
    PUSH kids
    CALLP leaf
    ASSIGNDROP
    PUSH kids+1
    CALLP leaf
    ASSIGNDROP
    RET
.process leaf, 3
    PARAMS 0
l:  FRAME
    JUMP l
)");
    ASSERT_EQ(o.status, 0) << o.err;
    std::int32_t root = vm.id_init, k0 = o.word("kids"), k1 = o.word("kids", 1);
    EXPECT_EQ(vm.mem[k0 + mm::loc::father], root);
    EXPECT_EQ(vm.mem[k1 + mm::loc::father], root);
    EXPECT_EQ(vm.mem[root + mm::loc::son], k1);
    EXPECT_EQ(vm.mem[k1 + mm::loc::older_sibling], k0);
    EXPECT_EQ(vm.mem[k0 + mm::loc::older_sibling], vm.id_start);  // main, the root's first child
    EXPECT_EQ(vm.mem[vm.id_start + mm::loc::younger_sibling], k0);
}

TEST(Processes, GetIdScansOncePerFrame) {
    auto o = run(R"(
.global found[4]
.global kids[2]
main:
    TYPE 1
    PARAMS 0
    PUSH kids
    CALLP leaf
    ASSIGNDROP
    PUSH kids+1
    CALLP leaf
    ASSIGNDROP
    PUSH found
    PUSH 3
    CALLF get_id
    ASSIGNDROP
    PUSH found+1
    PUSH 3
    CALLF get_id
    ASSIGNDROP
    PUSH found+2
    PUSH 3
    CALLF get_id
    ASSIGNDROP
    FRAME
    PUSH found+3
    PUSH 3
    CALLF get_id
    ASSIGNDROP
    PUSH 0
    CALLF exit
.process leaf, 3
    PARAMS 0
l:  FRAME
    JUMP l
)");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.word("found"), o.word("kids"));
    EXPECT_EQ(o.word("found", 1), o.word("kids", 1));
    EXPECT_EQ(o.word("found", 2), 0);
    EXPECT_EQ(o.word("found", 3), o.word("kids"));  // a new frame starts a new scan
}

TEST(Processes, LetMeAloneKillsOthers) {
    auto o = run(R"(
.global kids[2]
.global before
main:
    TYPE 1
    PARAMS 0
    PUSH kids
    CALLP leaf
    ASSIGNDROP
    PUSH kids+1
    CALLP leaf
    ASSIGNDROP
    CALLFDROP let_me_alone
    FRAME
    PUSH 0
    CALLF exit
.process leaf, 3
    PARAMS 0
l:  FRAME
    JUMP l
)");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(vm.procesos, 1);
}

// CLONE: the copy continues after the instruction, the source at the operand,
// and the copy runs later in the same frame.
TEST(Processes, CloneRunsInSameFrame) {
    auto o = run(R"(
.global hits
.global copies
main:
    TYPE 1
    PARAMS 0
    CLONE src
    PUSH copies
    PREINC
    DROP
    FRAME
    PUSH 0
    CALLF exit
src:
    PUSH hits
    PREINC
    DROP
    FRAME
    FRAME
    PUSH 1
    CALLF exit
)",
                 5);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.word("copies"), 1);
    EXPECT_EQ(o.word("hits"), 1);
}

// A function that yields suspends its caller; when it returns a value, the
// caller resumes with that value on top of its restored stack.
TEST(Functions, YieldingFunctionResumesCallerWithValue) {
    auto o = run(R"(
main:
    TYPE 1
    PARAMS 0
    PUSH 1000
    PUSH 5
    CALLP slow
    ADD
    CALLF exit
.function slow, 2
    PARAMS 1
    TAKEPARAMLOCAL 44
    FRAME
    FRAME
    PUSHLOCAL 44
    MULK 7
    RETV
)",
                 10);
    // 1000 + 5 * 7 = 1035; the exit status keeps the low byte.
    EXPECT_EQ(o.status, 1035 & 255) << o.err;
}

TEST(Functions, MarkedByZeroWordAtEntryPlusTwo) {
    auto o = run(R"(
.global depth[2]
main:
    TYPE 1
    PARAMS 0
    CALLP f
    DROP
    CALLP p
    DROP
    PUSH 0
    CALLF exit
.function f, 2
    PARAMS 0
    PUSH depth
    PUSHLOCAL function_depth
    ASSIGNDROP
    PUSH 0
    RETV
.process p, 3
    PARAMS 0
    PUSH depth+1
    PUSHLOCAL function_depth
    ASSIGNDROP
    RET
)");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.word("depth"), 1);
    EXPECT_EQ(o.word("depth", 1), 0);
}

TEST(Processes, RunsOutOfBlocksCleanly) {
    auto o = run(R"(
.max_processes 3
main:
    TYPE 1
    PARAMS 0
l:  CALLP leaf
    DROP
    JUMP l
.process leaf, 3
    PARAMS 0
w:  FRAME
    JUMP w
)");
    EXPECT_EQ(o.status, 26);
    EXPECT_NE(o.err.find("process"), std::string::npos) << o.err;
}

TEST(Processes, CallpNestingLimit) {
    auto o = run(R"(
main:
    TYPE 1
    PARAMS 0
    CALLP deep
    PUSH 0
    CALLF exit
.function deep, 2
    PARAMS 0
    PUSH 1
    CALLP deep
    RETV
)");
    EXPECT_EQ(o.status, 26);
    EXPECT_NE(o.err.find("nested"), std::string::npos) << o.err;
}

TEST(Startup, FirstBlocks) {
    auto o = run(R"(
main:
    TYPE 1
    PARAMS 0
    FRAME
    PUSH 0
    CALLF exit
)");
    ASSERT_EQ(o.status, 0);
    std::int32_t root = vm.id_init, main = vm.id_start;
    EXPECT_EQ(root & 1, 1);
    EXPECT_EQ(main, root + vm.iloc_len);
    EXPECT_EQ(vm.mem[root + mm::loc::son], main);
    EXPECT_EQ(vm.mem[main + mm::loc::father], root);
    EXPECT_EQ(vm.mem[main + mm::loc::status], mm::st_alive);
    EXPECT_EQ(vm.mem[vm.iloc + mm::loc::box_x1], -1);
    EXPECT_EQ(kemdx::runtime::rt.cuad[64 * 10 + 3], 49);
}

// Font 0: 256 records {6, 8, 0, offset} at byte 1356 and one byte per pixel from 5452.
TEST(Startup, SystemFontLayout) {
    kemdx::runtime::system_font();
    const std::uint8_t* f = kemdx::library::lib.system_font;
    ASSERT_NE(f, nullptr);
    std::int32_t rec[4];
    std::memcpy(rec, f + 1356 + 16 * 'A', sizeof rec);
    EXPECT_EQ(rec[0], 6);
    EXPECT_EQ(rec[1], 8);
    EXPECT_EQ(rec[3], 5452 + 48 * 'A');
    const char* rows[8] = {".###..", "#...#.", "#...#.", "#####.", "#...#.", "#...#.", "#...#.", "......"};
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 6; x++)
            EXPECT_EQ(f[rec[3] + 6 * y + x], rows[y][x] == '#' ? 1 : 0) << "A at " << x << "," << y;
    // '0' is 72 29 AA CA 27 00: its first row is .###.. and its fourth #.#.#.
    const std::uint8_t* z = f + 5452 + 48 * '0';
    EXPECT_EQ(std::string(z, z + 6), std::string("\0\1\1\1\0\0", 6));
    EXPECT_EQ(std::string(z + 18, z + 24), std::string("\1\0\1\0\1\0", 6));
}

}  // namespace
