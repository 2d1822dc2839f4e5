// The scheduler's kept order and the frame end's sorted depth order against
// the plain scans of every block: random programs run twice, once picking by
// the plain scans, and must run and draw the same processes in the same
// order, end the same way and leave the same memory.
//
// The programs draw their choices from a generator of their own (a global
// seed stepped by the code), so each frame differs: priorities, depths,
// statuses, frame percentages, creations, clones, deaths, signals, functions
// that suspend their callers, and stores into other processes' words through
// every kind of store, some of them garbage.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "runtime/frame.h"
#include "tests/harness.h"
#include "vm/run_order.h"

namespace {

using namespace kemdx;

// How often each kind of action appears in the generated bodies.
struct Profile {
    const char* name;
    int programs;
    int frames;
    int max_processes;  // 0: automatic
    int initial;        // processes main creates
    int births;         // creations and clones allowed in a run (keeps the population bounded)
    int actions;        // actions per process body
    int w_store, w_signal, w_create, w_die, w_own, w_function, w_links, w_opaque;
};

class Generator {
public:
    Generator(const Profile& p, unsigned seed) : prof_(p), rng_(seed) {}

    std::string program() {
        std::string s;
        if (prof_.max_processes) s += ".max_processes " + std::to_string(prof_.max_processes) + "\n";
        s += ".global seed\n.global ids[64]\n.global sink\n.global births\n.string msg, 8, \"hi\"\n";
        s += "main:\n    TYPE 1\n    PARAMS 0\n";
        for (int i = 0; i < 64; i++) s += "    PUSH ids+" + std::to_string(i) + "\n    PUSHID\n    ASSIGNDROP\n";
        s += "    PUSH seed\n    PUSH " + std::to_string(pick(1, 1 << 30)) + "\n    ASSIGNDROP\n";
        s += "    PUSH 0\n    PUSH 10\n    PUSH 10\n    PUSH 0\n    PUSH msg\n    CALLFDROP write\n";
        for (int i = 0; i < prof_.initial; i++) s += create();
        s += "mloop:\n" + body(prof_.actions / 2 + 1, false) + "    FRAME\n    JUMP mloop\n";
        for (int t = 2; t <= 4; t++) {
            const std::string n = std::to_string(t);
            s += ".process p" + n + ", " + n + "\n    PARAMS 2\n    TAKEPARAMLOCAL priority\n    TAKEPARAMLOCAL z\n";
            s += "    PUSH ids\n" + rnd(64) + "    ADD\n    PUSHID\n    ASSIGNDROP\n";
            s += "loop" + n + ":\n" + body(prof_.actions, true) + frame() + "    JUMP loop" + n + "\n";
        }
        // A function that suspends its caller for the rest of the frame, and one that does not.
        s += ".function fy, 9\n    PARAMS 0\n" + frame() + "    PUSH 3\n    RETV\n";
        s += ".function fn, 10\n    PARAMS 0\n    PUSH 4\n    RETV\n";
        return s;
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::string label() {
        std::string l = "L";
        l += std::to_string(labels_++);
        return l;
    }

    // Pushes a value in [0, k) from the program's own generator.
    static std::string rnd(int k) {
        return "    PUSH seed\n    PUSHGLOBAL seed\n    MULK 1103515245\n    ADDK 12345\n    ASSIGN\n"
               "    PUSH 16\n    SHR\n    PUSH 32767\n    AND\n    PUSH " +
               std::to_string(k) + "\n    REM\n";
    }
    static std::string target() { return "    PUSH ids\n" + rnd(64) + "    ADD\n    LOAD\n"; }
    // Runs `action` one time in `k`.
    std::string sometimes(int k, const std::string& action) {
        const std::string skip = label();
        return rnd(k) + "    PUSH 0\n    EQ\n    JUMPF " + skip + "\n" + action + skip + ":\n";
    }
    std::string create() {
        return rnd(7) + "    ADDK -3\n" + rnd(5) + "    ADDK -2\n    CALLP p" + std::to_string(pick(2, 4)) +
               "\n    DROP\n";
    }
    std::string frame() {
        switch (pick(0, 3)) {
        case 0: return "    FRAME\n";
        // FRAME(0) would run again and again in the same frame, whatever the order.
        case 1: return "    PUSH " + std::to_string(pick(1, 4) * 50) + "\n    FRAMEP\n";
        default: return rnd(4) + "    ADDK 1\n    MULK 50\n    FRAMEP\n";
        }
    }
    // A value for the word at `off`: mostly meaningful, sometimes garbage.
    std::string value(const std::string& off) {
        if (off == "frame_percent") return rnd(5) + "    MULK 50\n";  // a large negative one stalls the frame
        if (pick(0, 9) == 0) return "    PUSH " + std::to_string(pick(-2000000000, 2000000000)) + "\n";
        if (off == "status") return rnd(5);
        if (off == "executed") return rnd(2);
        if (off == "coord_type") return rnd(3);
        return rnd(7) + "    ADDK -3\n";  // priority, z
    }
    // A store into another process's word, through one of the store paths.
    std::string store() {
        static const char* offs[] = {"status", "status", "executed", "priority", "priority", "z", "frame_percent",
                                     "coord_type"};
        const std::string off = offs[pick(0, 7)];
        const std::string at = target() + "    ADDK " + off + "\n";
        if (off == "frame_percent") return at + value(off) + "    ASSIGNDROP\n";
        switch (pick(0, 7)) {
        case 0: return at + value(off) + "    ASSIGNDROP\n";
        case 1: return at + value(off) + "    ASSIGN\n    DROP\n";
        case 2: return at + "    PUSH " + std::to_string(pick(0, 3)) + "\n" + value(off) + "    ASSIGNB\n    DROP\n";
        case 3: return at + "    PUSH " + std::to_string(pick(0, 1)) + "\n" + value(off) + "    ASSIGNW\n    DROP\n";
        case 4: return at + value(off) + "    ADDASSIGN\n    DROP\n";
        case 5: return at + (pick(0, 1) ? "    PREINC\n" : "    POSTDEC\n") + "    DROP\n";
        case 6: return at + "    ASSIGNK " + std::to_string(pick(0, 4)) + "\n";
        default: return at + value(off) + "    SUBASSIGN\n    DROP\n";
        }
    }
    std::string signal() {
        static const int sigs[] = {0, 1, 1, 2, 3, 100, 101, 102, 103};
        const std::string sig = "    PUSH " + std::to_string(sigs[pick(0, 8)]) + "\n";
        if (pick(0, 3) == 0) return "    PUSH " + std::to_string(pick(2, 4)) + "\n" + sig + "    CALLFDROP signal\n";
        return target() + sig + "    CALLFDROP signal\n";
    }
    // Family words pointing inside blocks: the player then writes its links
    // over other blocks' words.
    std::string links() {
        static const char* offs[] = {"son", "father", "older_sibling", "younger_sibling"};
        return target() + "    ADDK " + offs[pick(0, 3)] + "\n" + target() + "    ADDK " +
               std::to_string(pick(1, 30) * 2) + "\n    ASSIGNDROP\n";
    }
    std::string action(bool in_process) {
        const int total = prof_.w_store + prof_.w_signal + prof_.w_create + prof_.w_die + prof_.w_own +
                          prof_.w_function + prof_.w_links + prof_.w_opaque;
        int r = pick(0, total - 1);
        if ((r -= prof_.w_store) < 0) return sometimes(2, store());
        if ((r -= prof_.w_signal) < 0) return sometimes(4, signal());
        if ((r -= prof_.w_create) < 0) {
            const std::string skip = label();
            const std::string room = "    PUSHGLOBAL births\n    PUSH " + std::to_string(prof_.births) +
                                     "\n    LT\n    JUMPF " + skip + "\n    PUSH births\n    PREINC\n    DROP\n";
            if (pick(0, 2) == 0) {
                const std::string after = label();
                return sometimes(6, room + "    CLONE " + after + "\n" + after + ":\n" + skip + ":\n");
            }
            return sometimes(3, room + create() + skip + ":\n");
        }
        if ((r -= prof_.w_die) < 0) {
            if (!in_process) return sometimes(400, "    CALLFDROP let_me_alone\n");
            return sometimes(6, "    RET\n");
        }
        if ((r -= prof_.w_own) < 0) {
            static const char* own[] = {"priority", "z", "coord_type", "executed"};
            const std::string off = own[pick(0, 3)];
            return sometimes(2, "    PUSHLOCALADDR " + off + "\n" + value(off) + "    ASSIGNDROP\n") +
                   sometimes(8, "    PUSH text_z\n" + rnd(5) + "    ADDK -2\n    ASSIGNDROP\n") +
                   sometimes(8, "    PUSH draw_z\n" + rnd(5) + "    ADDK -2\n    ASSIGNDROP\n") +
                   sometimes(8, "    PUSH mouse+2\n" + rnd(5) + "    ADDK -2\n    ASSIGNDROP\n");
        }
        if ((r -= prof_.w_function) < 0)
            return sometimes(3, std::string("    CALLP ") + (pick(0, 1) ? "fy" : "fn") + "\n    DROP\n");
        if ((r -= prof_.w_links) < 0) return sometimes(8, links());
        return sometimes(3, "    PUSH 7\n    CALLFDROP itoa\n");  // may write anywhere, as far as the order knows
    }
    std::string body(int n, bool in_process) {
        std::string s;
        for (int i = 0; i < n; i++) s += action(in_process);
        return s;
    }

    Profile prof_;
    std::mt19937 rng_;
    int labels_ = 0;
};

// Three workers A, B, C (in block order, priority 0) after main (priority
// -10); from the second frame on, A runs `action` with C's block in `c`.
// Returns the blocks picked in the second frame.
std::vector<std::int32_t> second_frame(const std::string& action, bool reference) {
    const std::string src = R"(
.global c
.global n
.string five, 4, "5"
main:
    TYPE 1
    PARAMS 0
    PUSHLOCALADDR priority
    PUSH -10
    ASSIGNDROP
    CALLP a
    DROP
    CALLP b
    DROP
    PUSH c
    CALLP b
    ASSIGNDROP
m:  FRAME
    JUMP m
.process a, 2
    PARAMS 0
    FRAME
la:
)" + action + R"(
    FRAME
    JUMP la
.process b, 3
    PARAMS 0
lb: FRAME
    JUMP lb
)";
    std::vector<std::int32_t> picks;
    vm::run_order.reference_scan = reference;
    vm::run_order.trace = &picks;
    auto o = test::run(src, 2);
    vm::reset_run_order();
    EXPECT_NE(o.status, -1) << o.err;
    // Frame 1 ends at the first 0; frame 2 is what follows, up to the next 0.
    std::vector<std::int32_t> frame2;
    auto it = std::find(picks.begin(), picks.end(), 0);
    for (++it; it != picks.end() && *it != 0; ++it) frame2.push_back(*it);
    // As block numbers from the first block (main 0, A 1, B 2, C 3).
    for (auto& p : frame2) p = (p - vm::vm.id_start) / vm::vm.iloc_len;
    return frame2;
}

TEST(KeptOrder, FollowsWhatRunningCodeChanges) {
    struct Case {
        const char* what;
        std::string action;
        std::vector<std::int32_t> order;
    };
    const Case cases[] = {
        {"nothing changed", "", {1, 2, 3, 0}},
        {"C's priority raised by a store",
         "    PUSHGLOBAL c\n    ADDK priority\n    PUSH 5\n    ASSIGNDROP\n", {1, 3, 2, 0}},
        {"C's priority raised by a byte store",
         "    PUSHGLOBAL c\n    ADDK priority\n    PUSH 0\n    PUSH 5\n    ASSIGNB\n    DROP\n", {1, 3, 2, 0}},
        {"C put to sleep by a store", "    PUSHGLOBAL c\n    ADDK status\n    PUSH 3\n    ASSIGNDROP\n", {1, 2, 0}},
        {"C frozen by signal", "    PUSHGLOBAL c\n    PUSH 3\n    CALLFDROP signal\n", {1, 2, 0}},
        {"C lowered below main by a store",
         "    PUSHGLOBAL c\n    ADDK priority\n    PUSH -20\n    ASSIGNDROP\n", {1, 2, 0, 3}},
        // strcpy may write anywhere: the word under C's priority becomes a
        // string header, and "5" is copied over the priority (53).
        {"C's priority written by a runtime function",
         "    PUSHGLOBAL c\n    ADDK older_sibling\n    PUSH 0xDAD00004\n    ASSIGNDROP\n"
         "    PUSHGLOBAL c\n    ADDK priority\n    PUSH five\n    CALLFDROP strcpy\n", {1, 3, 2, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(second_frame(c.action, true), c.order) << c.what << " (plain scan)";
        EXPECT_EQ(second_frame(c.action, false), c.order) << c.what;
    }
}

// One run: how it ended, the picks, the drawn items and a digest of mem.
struct Trace {
    int status = -1;
    std::string err;
    std::vector<std::int32_t> picks, drawn;
    std::uint64_t digest = 0;
};

Trace run_traced(const std::string& source, int frames, bool reference) {
    Trace t;
    vm::run_order.reference_scan = reference;
    vm::run_order.trace = &t.picks;
    runtime::draw_check.reference_scan = reference;
    runtime::draw_check.order = &t.drawn;
    auto o = test::run(source, frames);
    vm::reset_run_order();
    runtime::draw_check = runtime::DrawCheck{};
    t.status = o.status;
    // Only the player's own lines: the video layer may add one of its own on its first start.
    for (std::size_t b = 0, e; b < o.err.size(); b = e + 1) {
        e = o.err.find('\n', b);
        if (e == std::string::npos) e = o.err.size();
        const std::string line = o.err.substr(b, e - b);
        if (line.rfind("kemdx", 0) == 0) t.err += line + "\n";
    }
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint32_t i = 0; i < vm::vm.mem_words; i++) h = (h ^ static_cast<std::uint32_t>(vm::vm.mem[i])) * 1099511628211ull;
    t.digest = h;
    return t;
}

class OrderAgainstScan : public testing::TestWithParam<Profile> {};

TEST_P(OrderAgainstScan, SamePicksSameDrawingSameEnd) {
    const Profile& p = GetParam();
    std::int64_t frames_run = 0, picks = 0;
    for (int k = 0; k < p.programs; k++) {
        Generator g(p, 1000u * static_cast<unsigned>(p.w_store + 7 * p.w_create) + static_cast<unsigned>(k));
        const std::string src = g.program();
        const Trace ref = run_traced(src, p.frames, true);
        const Trace got = run_traced(src, p.frames, false);
        ASSERT_EQ(got.picks, ref.picks) << p.name << " program " << k << "\n" << src;
        ASSERT_EQ(got.drawn, ref.drawn) << p.name << " program " << k << "\n" << src;
        ASSERT_EQ(got.status, ref.status) << p.name << " program " << k << "\n" << ref.err;
        ASSERT_EQ(got.err, ref.err) << p.name << " program " << k;
        ASSERT_GT(ref.digest, 0u);
        ASSERT_EQ(got.digest, ref.digest) << p.name << " program " << k;
        for (std::int32_t x : ref.picks) (x ? picks : frames_run)++;
    }
    // The programs must mostly run, not stop at once (a full table stops the player).
    EXPECT_GT(frames_run, p.programs * p.frames / (p.max_processes ? 8 : 3)) << p.name;
    EXPECT_GT(picks, frames_run) << p.name;
}

// name, programs, frames, max_processes, initial, births, actions,
// weights: store, signal, create, die, own, function, links, opaque
const Profile kProfiles[] = {
    {"mixed", 30, 30, 0, 8, 40, 6, 3, 1, 2, 1, 2, 1, 0, 1},
    {"stores", 30, 30, 0, 10, 30, 8, 8, 0, 1, 1, 1, 0, 0, 0},
    {"births_and_deaths", 30, 30, 0, 4, 80, 6, 1, 1, 6, 4, 1, 2, 0, 0},
    {"table_full", 30, 30, 10, 5, 7, 6, 2, 1, 6, 3, 1, 1, 0, 0},
    {"signals_and_functions", 30, 30, 0, 8, 40, 6, 1, 5, 2, 1, 1, 4, 0, 1},
    {"bad_links", 30, 30, 0, 8, 40, 6, 2, 1, 3, 2, 1, 1, 3, 0},
};

INSTANTIATE_TEST_SUITE_P(Random, OrderAgainstScan, testing::ValuesIn(kProfiles),
                         [](const testing::TestParamInfo<Profile>& i) { return std::string(i.param.name); });

}  // namespace
