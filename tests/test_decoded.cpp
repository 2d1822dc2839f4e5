// The decoded loop against the plain one: random programs run by both must
// end the same way (status and stop line, with the faulting address), leave
// the same memory, the same value stack (also the words above its top, which
// TAKEPARAM can read) and the same registers.
//
// The programs are shaped like compiled code, so the sequences that get a
// handler of their own appear all the time, with operands that go wrong
// (addresses outside mem, a full or empty stack, division by 0 and -1), and
// they rewrite themselves while they run: opcodes and operands of code that
// has already run (so it is decoded), through ordinary stores, byte and
// 16-bit stores and strcpy; they jump into operands and past the end of their
// code. A rewritten program may loop for ever: each one runs in a child
// process with a time limit, and one that runs out of time under the plain
// loop is left out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "vm/code_cache.h"
#include "vm/opcodes.h"
#include "vm/vm.h"

namespace {

using namespace kemdx;
using vm::code_cache;
using vm::pila_guard;
using vm::pila_size;

class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    std::string program() {
        std::string s = ".private 10\n.equ p0, 44\n.global fv\n.global fb\n.global g[16] = ";
        for (int i = 0; i < 16; i++) s += (i ? ", " : "") + std::to_string(value());
        s += "\n.global cnt\n.global spare[4]\n.string text, 11, \"ABC\"\n";
        s += "main:\n    TYPE 1\n    PARAMS 0\n";
        s += "outer:\n    PUSH cnt\n    POSTINC\n    DROP\n";
        s += "    PUSHGLOBAL cnt\n    PUSH " + std::to_string(pick(3, 8)) + "\n    GT\n    JUMPF body\n";
        s += "    PUSH 0\n    CALLF exit\n";
        s += "body:\n";
        const int n = pick(8, 24);
        for (int i = 0; i < n; i++) s += statement(i);
        s += "L_end:\n";
        if (pick(0, 3) == 0) s += "    FRAME\n";
        s += "    JUMP outer\n";
        s += ".function f, 2\n    PARAMS 1\n    TAKEPARAMLOCAL p0\n    PUSHLOCAL p0\n    PUSH 3\n    LT\n    JUMPF fr\n"
             "    PUSHLOCAL p0\n    RETV\nfr:\n    PUSHLOCAL p0\n    SUBK 2\n    CALLP f\n    PUSHLOCAL p0\n    ADD\n    RETV\n";
        // A function without TAKEPARAMLOCAL, and processes with and without it.
        s += ".function f0, 2\n    PARAMS 0\n    PUSH 7\n    RETV\n";
        s += ".process q, 3\n    PARAMS 1\n    TAKEPARAMLOCAL p0+1\n    RET\n";
        s += ".process q0, 4\n    PARAMS 0\n    RET\n";
        return s;
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::string num(std::int64_t v) { return std::to_string(v); }

    std::int32_t value() {
        switch (pick(0, 9)) {
        case 0: return 0;
        case 1: return -1;
        case 2: return INT32_MIN;
        case 3: return INT32_MAX;
        case 4: return pick(-3, 3);
        default: return pick(-1000, 1000);
        }
    }
    // A global word, sometimes not a good one.
    std::string global_addr() {
        switch (pick(0, 199)) {
        case 0: return num(-pick(1, 5));
        case 1: return "0x40000000";
        case 2:
        case 3: return "spare+" + num(pick(0, 3));
        default: return "g+" + num(pick(0, 15));
        }
    }
    std::string local() {
        switch (pick(0, 199)) {
        case 0: return num(pick(-60000000, 60000000));
        case 1:
        case 2: return "priority";  // words the scheduler watches
        case 3: return "status";
        default: return "p0+" + num(pick(0, 7));
        }
    }
    std::string src() {
        switch (pick(0, 2)) {
        case 0: return mark(consts_) + "    PUSH " + num(value()) + "\n";
        case 1: return "    PUSHGLOBAL " + global_addr() + "\n";
        default: return "    PUSHLOCAL " + local() + "\n";
        }
    }
    std::string binop() {
        static const char* ops[] = {"ADD", "SUB", "MUL", "QUOT", "REM", "AND", "OR", "XOR", "SHR", "SHL"};
        return mark(ops_) + "    " + ops[pick(0, 9)] + "\n";
    }
    std::string cmp() {
        static const char* ops[] = {"EQ", "NE", "GT", "LT", "LE", "GE"};
        return mark(cmps_) + "    " + ops[pick(0, 5)] + "\n";
    }
    std::string expr(int depth) {
        const int k = depth > 2 ? 0 : pick(0, 5);
        if (k <= 2) return src();
        if (k == 3) return expr(depth + 1) + (pick(0, 1) ? "    ADDK " : "    SUBK ") + num(value()) + "\n";
        return expr(depth + 1) + expr(depth + 1) + binop();
    }
    // Where a statement stores: a global, a local or, now and then, code.
    std::string target_addr() {
        const int k = pick(0, 29);
        if (k == 0) return "PUSH " + any_label() + "+" + num(pick(0, 2));
        return k < 15 ? "PUSH " + global_addr() : "PUSHLOCALADDR " + local();
    }
    // A label for the instruction that follows, remembered so later code can
    // rewrite it or jump into it; also in `kind` when it is a binary operation,
    // a comparison or a constant push, which can be rewritten without
    // breaking the program.
    std::string mark(std::vector<int>& kind) {
        kind.push_back(labels_);
        return mark();
    }
    std::string mark() {
        std::string l = "M";
        l += num(labels_++);
        return l + ":\n";
    }
    std::string label_of(const std::vector<int>& kind) {
        std::string l = "M";
        l += num(kind[static_cast<std::size_t>(pick(0, static_cast<int>(kind.size()) - 1))]);
        return l;
    }
    std::string any_label() {
        std::string l = labels_ ? "M" : "body";
        if (labels_) l += num(pick(0, labels_ - 1));
        return l;
    }

    // FOR (x = a; x cmp b; x++ or x--) one statement END, x a local or a global
    // of its own, so the loop ends unless its code is rewritten.
    std::string for_loop(const std::string& here) {
        const bool global = pick(0, 1);
        const std::string x = global ? "fv" : "p0+8";  // fb and p0+9 hold the bound
        const bool up = pick(0, 1);
        static const char* steps[] = {"PREINC", "POSTINC", "PREDEC", "POSTDEC"};
        std::string s = "    " + std::string(global ? "PUSH " : "PUSHLOCALADDR ") + x + "\n    PUSH " + num(up ? 0 : 4) +
                        "\n    ASSIGNDROP\n";
        // The bound, 0 to 4: a constant, or a global or a local of its own.
        const int y = pick(0, 2);
        if (y > 0)
            s += "    " + std::string(y == 1 ? "PUSH fb" : "PUSHLOCALADDR p0+9") + "\n    PUSH " + num(pick(0, 4)) + "\n    ASSIGNDROP\n";
        s += here + "t:\n" + mark() + "    " + (global ? "PUSHGLOBAL " : "PUSHLOCAL ") + x + "\n";
        s += y == 0 ? "    PUSH " + num(pick(0, 4)) + "\n" : y == 1 ? "    PUSHGLOBAL fb\n" : "    PUSHLOCAL p0+9\n";
        // Mostly the usual test, now and then another one that also ends the
        // loop (GE counting up from 0 and LE counting down from 4 would not).
        static const char* cmps[] = {"EQ", "NE", "GT", "LT", "LE", "GE"};
        int c = pick(0, 3) ? (up ? 3 : 2) : pick(0, 5);
        if (c == (up ? 5 : 4)) c = 1;
        s += mark(cmps_) + "    " + cmps[c] + "\n    JUMPF " + here + "e\n";
        s += "    PUSH spare+" + num(pick(0, 3)) + "\n" + expr(1) + "    ASSIGNDROP\n";
        s += mark() + "    " + std::string(global ? "PUSH " : "PUSHLOCALADDR ") + x + "\n    " + steps[up ? pick(0, 1) : pick(2, 3)] +
             "\n    DROP\n    JUMP " + here + "t\n";
        return s + here + "e:\n";
    }

    std::string statement(int i) {
        const std::string here = "S" + num(i);
        std::string s = here + ":\n";
        int kind = pick(0, 17);
        if (kind == 7 && pick(0, 2)) kind = 0;  // strcpy over code breaks most programs: now and then
        if (kind == 17) return s + for_loop(here);
        switch (kind > 11 ? kind - 12 : kind) {
        case 0:  // x = expression
            s += "    " + target_addr() + "\n" + mark() + expr(0) + "    ASSIGNDROP\n";
            break;
        case 1: {  // x = x + (y op k), most often with x's own value
            const std::string to = target_addr();
            const bool global = to.rfind("PUSH ", 0) == 0;
            std::string from = global ? "PUSHGLOBAL " + global_addr() : "PUSHLOCAL " + local();
            if (pick(0, 2) == 0)
                from = pick(0, 1) ? "PUSH " + num(value()) : global ? "PUSHLOCAL " + local() : "PUSHGLOBAL " + global_addr();
            else if (pick(0, 1))
                from = (global ? "PUSHGLOBAL " : "PUSHLOCAL ") + to.substr(to.find(' ') + 1);
            s += "    " + to + "\n" + mark() + "    " + from + "\n" +
                 (pick(0, 1) ? "    PUSHGLOBAL " + global_addr() + "\n" : "    PUSHLOCAL " + local() + "\n");
            s += mark(consts_) + "    PUSH " + num(value()) + "\n" + binop() + mark(ops_) + (pick(0, 1) ? "    ADD\n" : "    SUB\n") +
                 "    ASSIGNDROP\n";
            break;
        }
        case 2: {  // x op= y; or its value kept
            static const char* ops[] = {"ADDASSIGN", "SUBASSIGN", "MULASSIGN", "SHLASSIGN"};
            s += mark() + "    " + target_addr() + "\n" + src() + "    " + ops[pick(0, 3)] + "\n";
            s += pick(0, 4) ? "    DROP\n" : "    PUSH 5\n    ADD\n    DROP\n";  // the value used
            break;
        }
        case 3: {  // x++ and friends
            static const char* ops[] = {"PREINC", "POSTINC", "PREDEC", "POSTDEC"};
            s += mark() + "    " + target_addr() + "\n    " + ops[pick(0, 3)] + "\n    DROP\n";
            break;
        }
        case 4:  // IF (a cmp b) ... END
        case 5:
            s += mark() + (pick(0, 2) ? src() + src() : expr(1) + src()) + cmp() + "    JUMPF S" + num(i) + "e\n";
            s += "    PUSH " + global_addr() + "\n" + expr(1) + "    ASSIGNDROP\n";
            s += "S" + num(i) + "e:\n";
            break;
        case 6: {  // rewrite a word of code that has run: an opcode or an operand
            static const int binops[] = {vm::op_ADD, vm::op_SUB, vm::op_MUL, vm::op_QUOT, vm::op_REM,
                                         vm::op_AND, vm::op_OR,  vm::op_XOR, vm::op_SHR,  vm::op_SHL};
            static const int opcodes[] = {vm::op_NOP, vm::op_ADD, vm::op_LT, vm::op_PUSH, vm::op_PUSHGLOBAL,
                                          vm::op_PUSHLOCAL, vm::op_DROP, vm::op_NEG, vm::op_POSTINC,
                                          vm::op_ASSIGNDROP, vm::op_JUMPF, vm::op_SUBK, vm::op_PUSHLOCALADDR};
            std::string at, v;
            const int k = pick(0, 9);
            if (k < 4 && !ops_.empty()) {  // one operation for another
                at = label_of(ops_);
                v = num(binops[pick(0, 9)]);
            } else if (k < 6 && !cmps_.empty()) {  // one comparison for another
                at = label_of(cmps_);
                v = num(vm::op_EQ + pick(0, 5));
            } else if (k < 8 && !consts_.empty()) {  // a constant
                at = label_of(consts_) + "+1";
                v = num(value());
            } else if (k == 8 && pick(0, 1)) {  // the start of what CALLP calls
                static const char* const callees[] = {"f", "f0", "q", "q0"};
                at = std::string(callees[pick(0, 3)]) + "+" + num(pick(0, 6));
                v = pick(0, 1) ? num(opcodes[pick(0, 12)]) : num(pick(-1, 2));
            } else {  // anything
                const bool opcode = pick(0, 1);
                at = any_label() + (opcode ? "" : "+" + num(pick(1, 3)));
                v = opcode ? num(opcodes[pick(0, 12)]) : pick(0, 2) ? num(value()) : any_label();
            }
            if (pick(0, 3) == 0)  // the low byte alone
                s += "    PUSH " + at + "\n    PUSH 0\n    PUSH " + v + "\n    ASSIGNB\n    DROP\n";
            else
                s += "    PUSH " + at + "\n    PUSH " + v + "\n    ASSIGNDROP\n";
            break;
        }
        case 7:  // a runtime function writes over code: strcpy needs a string header before it
        {
            const std::string at = any_label();
            s += "    PUSH " + at + "-1\n    PUSH 0xDAD00008\n    ASSIGNDROP\n";
            s += "    PUSH " + at + "\n    PUSH text\n    CALLFDROP strcpy\n";
            break;
        }
        case 8:  // a jump into an operand, or forward
            s += "    JUMP " + (pick(0, 2) ? "S" + num(i) + "e" : any_label() + "+1") + "\n";
            s += mark() + "    PUSH " + num(value()) + "\n    DROP\n";
            s += "S" + num(i) + "e:\n";
            break;
        case 9:  // a call, whose result is stored, or a process started
            switch (pick(0, 5)) {
            case 0: s += "    PUSH " + global_addr() + "\n" + mark() + "    CALLP f0\n    ASSIGNDROP\n"; break;
            case 1: s += "    PUSH " + num(value()) + "\n" + mark() + "    CALLP q\n    DROP\n"; break;
            case 2: s += mark() + "    CALLP q0\n    DROP\n"; break;
            default:
                s += "    PUSH " + global_addr() + "\n" + mark() + "    PUSH " + num(pick(-2, 9)) + "\n    CALLP f\n    ASSIGNDROP\n";
            }
            break;
        case 10:  // values left on the stack, or taken from an empty one
            if (pick(0, 15) == 0) {
                s += "    DROP\n";
            } else {
                for (int k = pick(1, 3); k > 0; k--) s += "    PUSH " + num(value()) + "\n";
            }
            break;
        default:  // a parameter read from above the stack top
            s += "    PARAMS " + num(pick(0, 15) ? 0 : pick(-1, 3)) + "\n    PUSHLOCALADDR p0+" + num(pick(0, 7)) +
                 "\n    TAKEPARAM\n";
            break;
        }
        return s;
    }

    std::mt19937 rng_;
    int labels_ = 0;
    std::vector<int> ops_, cmps_, consts_;
};

// What one run leaves: a line of text, compared as a whole.
std::string run_and_describe(const std::string& src, bool plain) {
    code_cache.plain = plain;
    auto o = test::run(src, 4);
    code_cache.plain = false;
    std::string d = "status " + std::to_string(o.status) + "\n";
    for (std::size_t b = 0, e; b < o.err.size(); b = e + 1) {
        e = o.err.find('\n', b);
        if (e == std::string::npos) e = o.err.size();
        const std::string line = o.err.substr(b, e - b);
        if (line.rfind("kemdx", 0) == 0) d += line + "\n";
    }
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint32_t i = 0; i < vm::vm.mem_words; i++) h = (h ^ static_cast<std::uint32_t>(vm::vm.mem[i])) * 1099511628211ull;
    d += "mem " + std::to_string(h) + "\n";
    h = 1469598103934665603ull;
    for (int i = -pila_guard; i < pila_size + pila_guard; i++)
        h = (h ^ static_cast<std::uint32_t>(vm::vm.pila[i])) * 1099511628211ull;
    d += "stack " + std::to_string(h) + " sp " + std::to_string(vm::vm.sp) + " ip " + std::to_string(vm::vm.ip) +
         " id " + std::to_string(vm::vm.id) + "\n";
    return d;
}

// Runs both loops in a child; "" when they agree or the program never ends,
// otherwise what differs.
std::string compare_in_child(const std::string& src, bool* timed_out) {
    int fd[2];
    if (pipe(fd) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        alarm(3);
        const std::string ref = run_and_describe(src, true);
        const std::string got = run_and_describe(src, false);
        const std::string out = ref == got ? "same" : "plain:\n" + ref + "decoded:\n" + got;
        if (write(fd[1], out.data(), out.size()) < 0) _exit(2);
        _exit(0);
    }
    close(fd[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fd[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    *timed_out = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM && out.empty();
    if (*timed_out || out == "same") return "";
    if (out.empty()) return "the child ended without an answer (status " + std::to_string(status) + ")";
    return out;
}

TEST(DecodedLoop, SameAsPlainOnRandomSelfModifyingPrograms) {
    int timed_out = 0;
    const int programs = 250;
    for (int k = 0; k < programs; k++) {
        Generator g(7919u * static_cast<unsigned>(k) + 13u);
        const std::string src = g.program();
        bool slow = false;
        const std::string diff = compare_in_child(src, &slow);
        timed_out += slow;
        ASSERT_EQ(diff, "") << "program " << k << "\n" << src;
    }
    // Most programs end: the comparison is about them.
    EXPECT_LT(timed_out, programs / 10);
}


// Named cases of code that changes under the decoded loop, each with the
// result the program gets. The loop runs its body three times, so the code
// rewritten on the first pass has been decoded when it changes.
TEST(DecodedLoop, RewrittenCodeRunsAsWritten) {
    const char* head = ".global r\n.global n\n.global blk\nmain:\n    TYPE 1\n    PARAMS 0\nloop:\n";
    const char* tail =
        "    PUSH n\n    POSTINC\n    DROP\n    PUSHGLOBAL n\n    PUSH 3\n    LT\n    JUMPF done\n    JUMP loop\n"
        "done:\n    PUSH 0\n    CALLF exit\n.string text, 7, \"A\"\n";
    // r = r + 10, whose ADD is at `op`.
    const std::string sum = "    PUSH r\n    PUSHGLOBAL r\n    PUSH 10\nop:\n    ADD\n    ASSIGNDROP\n";
    // Block words: PUSH r, PUSH v, ASSIGNDROP, JUMP back; v = n * 11 on every
    // pass, and the block is entered through a JUMP whose operand is set.
    const std::string block =
        "    PUSHGLOBAL blk\n    PUSH 0\n    NE\n    JUMPF mk\n    JUMP run\nmk:\n"
        "    PUSH blk\n    PUSH 8\n    CALLF malloc\n    ASSIGNDROP\n"
        "    PUSHGLOBAL blk\n    PUSH 1\n    ASSIGNDROP\n"
        "    PUSHGLOBAL blk\n    ADDK 1\n    PUSH r\n    ASSIGNDROP\n"
        "    PUSHGLOBAL blk\n    ADDK 2\n    PUSH 1\n    ASSIGNDROP\n"
        "    PUSHGLOBAL blk\n    ADDK 4\n    PUSH 63\n    ASSIGNDROP\n"
        "    PUSHGLOBAL blk\n    ADDK 5\n    PUSH 23\n    ASSIGNDROP\n"
        "    PUSHGLOBAL blk\n    ADDK 6\n    PUSH back\n    ASSIGNDROP\n"
        "run:\n    PUSHGLOBAL blk\n    ADDK 3\n    PUSHGLOBAL n\n    MULK 11\n    ASSIGNDROP\n"
        "    PUSH hop+1\n    PUSHGLOBAL blk\n    ASSIGNDROP\nhop:\n    JUMP 0\nback:\n";
    struct Case {
        const char* what;
        std::string body;
        std::int32_t r;  // INT32_MIN: only the same outcome as the plain loop
        std::string after = "";  // code after the program's end
    };
    // g(p) returns p, taken into the predefined local x.
    const std::string g = ".function g, 2\n    PARAMS 1\ngt:\n    TAKEPARAMLOCAL x\n    PUSHLOCAL x\n    RETV\n";
    const std::string call_g = "    PUSH r\n    PUSHGLOBAL r\n    PUSH 5\n    CALLP g\n    ADD\n    ASSIGNDROP\n";
    const Case cases[] = {
        {"x++ turns ADD into SUB, then MUL", sum + "    PUSH op\n    POSTINC\n    DROP\n", 0},
        {"x += 2 turns ADD into MUL, then REM", sum + "    PUSH op\n    PUSH 2\n    ADDASSIGN\n    DROP\n", 0},
        {"x -= 9 turns ADD into OR, then into a code that does nothing", sum + "    PUSH op\n    PUSH 9\n    SUBASSIGN\n    DROP\n", 10},
        {"a byte store turns ADD into SUB", sum + "    PUSH op\n    PUSH 0\n    PUSH 13\n    ASSIGNB\n    DROP\n", -10},
        {"a constant operand rewritten", sum + "    PUSH op-1\n    PUSH 5\n    ASSIGNDROP\n", 20},
        {"x++ over its own DROP makes it FRAME", sum + "self:\n    PUSH self+3\n    POSTINC\n    DROP\n    DROP\n",
         INT32_MIN},
        {"an ASSIGNDROP that writes over itself", sum + "    PUSH self\n    PUSH 13\nself:\n    ASSIGNDROP\n", INT32_MIN},
        {"strcpy over decoded code",
         sum + "    PUSH op-1\n    PUSH 0xDAD00008\n    ASSIGNDROP\n    PUSH op\n    PUSH text\n    CALLFDROP strcpy\n",
         INT32_MIN},
        {"a jump into the operand of a decoded sequence", "    PUSH 1\n    JUMP in+1\nin:\n    PUSH 28\n    PUSH r\n    PUSH 7\n    ASSIGNDROP\n",
         7},
        {"code in a memory block, rewritten", block, 22},
        // FOR (blk = 0; blk < 4; blk++) r++; END, then its LT made LE.
        {"a FOR loop's comparison rewritten after it ran",
         "    PUSH blk\n    PUSH 0\n    ASSIGNDROP\nft:\n    PUSHGLOBAL blk\n    PUSH 4\nfc:\n    LT\n    JUMPF fe\n"
         "    PUSH r\n    POSTINC\n    DROP\n    PUSH blk\n    POSTINC\n    DROP\n    JUMP ft\nfe:\n"
         "    PUSH fc\n    PUSH " + std::to_string(vm::op_LE) + "\n    ASSIGNDROP\n",
         4 + 5 + 5},
        // FOR (blk = 0; blk < 10; blk++) r += 2; its second pass makes the
        // test read r instead, which ends the loop sooner than blk would:
        // r is 10, 14 then 18 after the passes.
        {"a FOR loop's test made to read another variable while it runs",
         "    PUSH blk\n    PUSH 0\n    ASSIGNDROP\nft:\n    PUSHGLOBAL blk\n    PUSH 10\n    LT\n    JUMPF fe\n"
         "    PUSH r\n    PUSH 2\n    ADDASSIGN\n    DROP\n"
         "    PUSHGLOBAL blk\n    PUSH 1\n    EQ\n    JUMPF fs\n    PUSH ft+1\n    PUSH r\n    ASSIGNDROP\nfs:\n"
         "    PUSH blk\n    POSTINC\n    DROP\n    JUMP ft\nfe:\n    PUSH ft+1\n    PUSH blk\n    ASSIGNDROP\n",
         18},
        // r = r + g(5); after the first call g's TAKEPARAMLOCAL becomes PUSH
        // x: the parameter is no longer taken, so g's RETV leaves its value one
        // word lower and the caller's ASSIGNDROP finds the stack short.
        {"a called function's TAKEPARAMLOCAL rewritten after the call ran",
         call_g + "    PUSH gt\n    PUSH " + std::to_string(vm::op_PUSH) + "\n    ASSIGNDROP\n", INT32_MIN, g},
        // After the first call g's 0 word is no longer 0 (its low byte still a
        // NOP): g is called as a process from then on, without a function depth.
        {"a called function made a process after the call ran", call_g + "    PUSH g+2\n    PUSH 256\n    ASSIGNDROP\n",
         15, g},
    };
    for (const Case& c : cases) {
        const std::string src = std::string(head) + c.body + tail + c.after;
        const std::string ref = run_and_describe(src, true);
        const std::int32_t r_plain = vm::vm.mem[tools::assemble(src).symbols.at("r")];
        const std::string got = run_and_describe(src, false);
        EXPECT_EQ(got, ref) << c.what;
        if (c.r != INT32_MIN) {
            EXPECT_EQ(r_plain, c.r) << c.what;
            EXPECT_NE(ref.find("status 0\n"), std::string::npos) << c.what << "\n" << ref;
        }
    }
}

// Divisions by a constant other than 0 and -1 skip the tests for those in the
// decoded loop: every pair of awkward numerator and divisor, as
// "PUSH a, PUSH d, op", as "PUSHGLOBAL g, PUSH d, op" and inside
// "x = x - (g op d)", against the host's own division.
TEST(DecodedLoop, DivisionByAConstant) {
    const std::int32_t as[] = {0, 1, -1, 7, -7, 1000, -1000, 123456789, -987654321, INT32_MAX, INT32_MIN, INT32_MIN + 1};
    const std::int32_t ds[] = {2, -2, 3, -3, 7, -7, 10, 641, 1000, -1000, 65536, 1 << 30, -(1 << 30), INT32_MAX,
                               INT32_MIN, INT32_MIN + 1};
    std::string src = ".global g\n.global r[" + std::to_string(std::size(as) * std::size(ds) * 6) +
                      "]\nmain:\n    TYPE 1\n    PARAMS 0\n";
    std::vector<std::int32_t> expected;
    int k = 0;
    for (std::int32_t a : as)
        for (std::int32_t d : ds)
            for (const char* op : {"QUOT", "REM"}) {
                const std::int32_t want = std::string(op) == "QUOT" ? a / d : a % d;
                src += "    PUSH r+" + std::to_string(k++) + "\n    PUSH " + std::to_string(a) + "\n    PUSH " +
                       std::to_string(d) + "\n    " + op + "\n    ASSIGNDROP\n";
                src += "    PUSH g\n    PUSH " + std::to_string(a) + "\n    ASSIGNDROP\n";
                src += "    PUSH r+" + std::to_string(k++) + "\n    NOP\n    PUSHGLOBAL g\n    PUSH " + std::to_string(d) +
                       "\n    " + op + "\n    ASSIGNDROP\n";
                src += "    PUSH r+" + std::to_string(k) + "\n    PUSHGLOBAL r+" + std::to_string(k) + "\n    PUSHGLOBAL g\n    PUSH " +
                       std::to_string(d) + "\n    " + op + "\n    SUB\n    ASSIGNDROP\n";
                k++;
                expected.push_back(want);
                expected.push_back(want);
                expected.push_back(static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(want)));
            }
    src += "    PUSH 0\n    CALLF exit\n";
    for (bool plain : {true, false}) {
        code_cache.plain = plain;
        auto o = test::run(src, 2);
        code_cache.plain = false;
        ASSERT_EQ(o.status, 0) << o.err;
        for (int i = 0; i < k; i++) ASSERT_EQ(o.word("r", i), expected[static_cast<std::size_t>(i)]) << "case " << i << (plain ? " plain" : " decoded");
    }
}

}  // namespace
