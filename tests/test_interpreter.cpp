// Instructions, one small program each: the snippet leaves a value on the stack,
// the program stores it in `r` and ends; the test reads `r`.
#include <gtest/gtest.h>

#include "tests/harness.h"
#include "vm/opcodes.h"

using kemdx::test::run;

namespace {

// One instruction test: name becomes the test's name, code is the snippet placed between the
// prelude and postlude, and expected is the value r must hold.
struct Case {
    const char* name;
    const char* code;
    std::int32_t expected;
};

// Data every snippet may use: a word w, an array a, a string s ("hello", capacity 15),
// a one-character string one ("A"), and the empty string e.
const char* kPrelude = R"(
.global w = 10
.global a[4] = 1, 2, 3, 4
.string s, 15, "hello"
.string one, 3, "A"
.string e, 7
.string big, 40
main:
    TYPE 1
    PARAMS 0
    PUSH r
)";
// ASSIGNDROP stores the snippet's value into the address of r that the prelude pushed, then the
// program exits with status 0. A snippet must therefore leave exactly one value above that
// address.
const char* kPostlude = R"(
    ASSIGNDROP
    PUSH 0
    CALLF exit
.global r
)";

// The snippet runs after PUSH r and before the store. A snippet that reads r's address itself
// would see it beneath its own values.
std::string program(const char* code) { return std::string(kPrelude) + code + kPostlude; }

class Instr : public testing::TestWithParam<Case> {};

TEST_P(Instr, LeavesExpectedValue) {
    const Case& c = GetParam();
    auto o = run(program(c.code), 5);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.word("r"), c.expected) << c.code;
}

// The expected values trace the rules. ADD wraps, QUOT rounds toward zero, division by zero gives
// 0, and INT32_MIN / -1 gives INT32_MIN with remainder 0. Shift counts are taken mod 32, so w=10
// shifted by 34 gives 40. 10+5-3 = 12, and 12*4 = 48, which divided by -5 gives -9. ASSIGNW with k
// = 1 sets the high half of w, giving 0x2345000A.
const Case kCases[] = {
    {"push", "PUSH -7", -7},
    {"push2", "PUSH2 3, 4\nSUB", -1},
    {"push3", "PUSH3 1, 2, 3\nADD\nADD", 6},
    {"push4", "PUSH4 1, 2, 3, 4\nMUL\nMUL\nMUL", 24},
    {"or", "PUSH2 12, 3\nOR", 15},
    {"xor", "PUSH2 12, 10\nXOR", 6},
    {"and", "PUSH2 12, 10\nAND", 8},
    {"eq", "PUSH2 5, 5\nEQ", 1},
    {"ne", "PUSH2 5, 5\nNE", 0},
    {"gt_signed", "PUSH2 -1, 1\nGT", 0},
    {"lt", "PUSH2 -1, 1\nLT", 1},
    {"le", "PUSH2 2, 2\nLE", 1},
    {"ge", "PUSH2 1, 2\nGE", 0},
    {"add_wraps", "PUSH2 0x7fffffff, 1\nADD", INT32_MIN},
    {"mul_low_bits", "PUSH2 0x10000, 0x10001\nMUL", 0x10000},
    {"quot_toward_zero", "PUSH2 -7, 2\nQUOT", -3},
    {"rem_sign_of_left", "PUSH2 -7, 2\nREM", -1},
    {"quot_by_zero", "PUSH2 5, 0\nQUOT", 0},
    {"rem_by_zero", "PUSH2 5, 0\nREM", 0},
    {"quot_min_by_minus_one", "PUSH2 -2147483648, -1\nQUOT", INT32_MIN},
    {"rem_min_by_minus_one", "PUSH2 -2147483648, -1\nREM", 0},
    {"neg", "PUSH 5\nNEG", -5},
    {"neg_min", "PUSH -2147483648\nNEG", INT32_MIN},
    {"not", "PUSH 0\nNOT", -1},
    {"shl_count_mod_32", "PUSH2 1, 33\nSHL", 2},
    {"shr_arithmetic", "PUSH2 -8, 1\nSHR", -4},
    {"load", "PUSH w\nLOAD", 10},
    {"loadk", "PUSH a\nLOADK 2", 3},
    {"indexload", "PUSH2 a, 3\nINDEXLOAD", 4},
    {"index", "PUSH2 a, 1\nINDEX 2\nLOAD", 3},
    {"addk_subk_mulk_quotk", "PUSH 10\nADDK 5\nSUBK 3\nMULK 4\nQUOTK -5", -9},
    {"pushglobal", "PUSHGLOBAL w", 10},
    {"assign_result", "PUSH2 w, 77\nASSIGN", 77},
    {"assignk", "PUSH w\nASSIGNK 9\nPUSHGLOBAL w", 9},
    {"local_and_pushid", "PUSH 0\nLOCAL\nLOAD\nPUSHID\nEQ", 1},
    {"pushlocaladdr", "PUSHLOCALADDR priority\nPUSH 5\nASSIGNDROP\nPUSHLOCAL priority", 5},
    {"loadlocal", "PUSH size\nLOADLOCAL", 100},
    {"preinc", "PUSH w\nPREINC", 11},
    {"postinc", "PUSH w\nPOSTINC\nPUSHGLOBAL w\nMULK 100\nADD", 1110},
    {"predec", "PUSH w\nPREDEC", 9},
    {"postdec", "PUSH w\nPOSTDEC\nPUSHGLOBAL w\nMULK 100\nADD", 910},
    {"addassign", "PUSH2 w, 5\nADDASSIGN", 15},
    {"subassign", "PUSH2 w, 5\nSUBASSIGN", 5},
    {"mulassign", "PUSH2 w, 5\nMULASSIGN", 50},
    {"quotassign", "PUSH2 w, 3\nQUOTASSIGN", 3},
    {"quotassign_zero", "PUSH2 w, 0\nQUOTASSIGN", 0},
    {"remassign", "PUSH2 w, 3\nREMASSIGN", 1},
    {"andassign", "PUSH2 w, 6\nANDASSIGN", 2},
    {"orassign", "PUSH2 w, 5\nORASSIGN", 15},
    {"xorassign", "PUSH2 w, 15\nXORASSIGN", 5},
    {"shrassign", "PUSH2 w, 1\nSHRASSIGN", 5},
    {"shlassign", "PUSH2 w, 34\nSHLASSIGN", 40},
    {"jumpf_two_is_false", "PUSH 2\nJUMPF t\nPUSH 1\nJUMP d\nt: PUSH 7\nd: NOP", 7},
    {"jumpf_minus_one_is_true", "PUSH -1\nJUMPF t\nPUSH 1\nJUMP d\nt: PUSH 7\nd: NOP", 1},
    {"opcode_low_byte_only", "PUSH 3\n.word 0x00000117, d\nPUSH 9\nd: NOP", 3},
    {"unassigned_codes_skip", "PUSH 3\n.word 200, 57, 0xFF\n", 3},
    {"skip1", "PUSH 3\nSKIP1 99", 3},
    {"case_match", "PUSH2 4, 4\nCASE no\nDROP\nPUSH 1\nJUMP d\nno: DROP\nPUSH 0\nd: NOP", 1},
    {"case_miss_keeps_value", "PUSH2 4, 5\nCASE no\nJUMP d\nno: NOP\nd: NOP", 4},
    {"caserange_in", "PUSH3 5, 1, 9\nCASERANGE no\nDROP\nPUSH 1\nJUMP d\nno: DROP\nPUSH 0\nd: NOP", 1},
    {"caserange_out", "PUSH3 10, 1, 9\nCASERANGE no\nDROP\nPUSH 1\nJUMP d\nno: DROP\nPUSH 0\nd: NOP", 0},
    // Byte locations: (w, k) is byte 4w + k; k may pass 3.
    {"loadb", "PUSH2 s, 4\nLOADB", 'o'},
    {"assignb", "PUSH3 s, 0, 0x1048\nASSIGNB\nDROP\nPUSH2 s, 0\nLOADB", 'H'},
    {"preincb_wraps", "PUSH3 w, 0, 255\nASSIGNB\nDROP\nPUSH2 w, 0\nPREINCB", 0},
    {"postincb", "PUSH2 s, 0\nPOSTINCB", 'h'},
    {"predecb", "PUSH2 s, 0\nPREDECB", 'g'},
    {"postdecb", "PUSH2 s, 0\nPOSTDECB\nPUSH2 s, 0\nLOADB\nADD", 'h' + 'g'},
    {"addassignb_mod", "PUSH3 s, 0, 200\nADDASSIGNB", ('h' + 200) & 255},
    {"subassignb", "PUSH3 s, 0, 7\nSUBASSIGNB", 'a'},
    {"mulassignb", "PUSH3 w, 0, 0x103\nMULASSIGNB", 30},
    {"quotassignb_unsigned", "PUSH3 w, 0, 3\nQUOTASSIGNB", 3},
    {"quotassignb_zero", "PUSH3 w, 0, 256\nQUOTASSIGNB", 0},
    {"remassignb", "PUSH3 w, 0, 4\nREMASSIGNB", 2},
    {"andassignb", "PUSH3 w, 0, 6\nANDASSIGNB", 2},
    {"orassignb", "PUSH3 w, 0, 0x105\nORASSIGNB", 15},
    {"xorassignb", "PUSH3 w, 0, 15\nXORASSIGNB", 5},
    {"shrassignb", "PUSH3 w, 0, 33\nSHRASSIGNB", 5},
    {"shlassignb_mod", "PUSH3 w, 0, 5\nSHLASSIGNB", (10 << 5) & 255},
    // 16-bit locations: (w, k) is unit 2w + k.
    {"loadw", "PUSH2 s, 1\nLOADW", 'l' | 'l' << 8},
    {"assignw", "PUSH3 w, 1, 0x12345\nASSIGNW\nDROP\nPUSHGLOBAL w", 0x2345000A},
    {"preincw", "PUSH2 w, 0\nPREINCW", 11},
    {"postincw", "PUSH2 w, 0\nPOSTINCW", 10},
    {"predecw_wraps", "PUSH2 w, 1\nPREDECW", 65535},
    {"postdecw", "PUSH2 w, 0\nPOSTDECW\nPUSHGLOBAL w\nADD", 19},
    {"addassignw", "PUSH3 w, 0, 65530\nADDASSIGNW", 4},
    {"subassignw", "PUSH3 w, 0, 11\nSUBASSIGNW", 65535},
    {"mulassignw", "PUSH3 w, 0, 0x10003\nMULASSIGNW", 30},
    {"quotassignw", "PUSH3 w, 0, 4\nQUOTASSIGNW", 2},
    {"remassignw", "PUSH3 w, 0, 4\nREMASSIGNW", 2},
    {"andassignw", "PUSH3 w, 0, 3\nANDASSIGNW", 2},
    {"orassignw", "PUSH3 w, 0, 0x10005\nORASSIGNW", 15},
    {"xorassignw", "PUSH3 w, 0, 3\nXORASSIGNW", 9},
    {"shrassignw", "PUSH3 w, 0, 1\nSHRASSIGNW", 5},
    {"shlassignw", "PUSH3 w, 0, 14\nSHLASSIGNW", 32768},
    // Strings.
    {"strlength", "PUSH s\nSTRLENGTH", 5},
    {"strlength_char", "PUSH 65\nSTRLENGTH", 1},
    {"streq_char_and_string", "PUSH2 65, one\nSTREQ", 1},
    {"strne", "PUSH2 s, one\nSTRNE", 1},
    {"strgt", "PUSH2 s, one\nSTRGT", 1},
    {"strlt_chars", "PUSH2 65, 66\nSTRLT", 1},
    {"strle", "PUSH2 s, s\nSTRLE", 1},
    {"strge", "PUSH2 e, s\nSTRGE", 0},
    {"strassign", "PUSH2 e, s\nSTRASSIGN\nSTRLENGTH", 5},
    {"strassign_cut_to_capacity", "PUSH2 one, s\nSTRASSIGN\nDROP\nPUSH one\nSTRLENGTH", 3},
    {"strassign_char", "PUSH2 e, 66\nSTRASSIGN\nDROP\nPUSH2 e, 0\nLOADB", 'B'},
    {"strappend", "PUSH2 s, one\nSTRAPPEND\nSTRLENGTH", 6},
    {"strappend_cut", "PUSH2 one, s\nSTRAPPEND\nSTRLENGTH", 3},
    {"strconcat_chars", "PUSH2 65, 66\nSTRCONCAT\nPUSH 'A'\nPUSH 'B'\nSTRCONCAT\nSTREQ", 1},
    {"strconcat_strings", "PUSH2 s, s\nSTRCONCAT\nSTRLENGTH", 10},
    {"strtrim_cut", "PUSH2 s, 2\nSTRTRIM\nSTRLENGTH", 3},
    {"strtrim_pad", "PUSH2 s, -3\nSTRTRIM\nSTRLENGTH", 8},
    {"strtrim_all", "PUSH2 s, 9\nSTRTRIM\nSTRLENGTH", 0},
    {"strtrimassign", "PUSH2 s, 1\nSTRTRIMASSIGN\nSTRLENGTH", 4},
    {"strtrimassign_pad_cut", "PUSH2 one, -9\nSTRTRIMASSIGN\nSTRLENGTH", 3},
    {"strprepare_pads", "PUSH3 e, 3, 0\nSTRPREPARE\nDROP\nDROP\nDROP\nPUSH2 e, 2\nLOADB", ' '},
};

// The name generator uses each case's name field, so a failure reports which instruction case
// broke.
INSTANTIATE_TEST_SUITE_P(All, Instr, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The four temporaries are used round-robin: the fifth concatenation reuses the first.
TEST(Strings, TemporariesRoundRobin) {
    // Five concatenations are stored in t[0..4]. The fifth returns the same address as the first,
    // and the first's "AB" has been overwritten by "IJ".
    auto o = run(R"(
.global t[5]
main:
    TYPE 1
    PARAMS 0
    PUSH t
    PUSH2 65, 66
    STRCONCAT
    ASSIGNDROP
    PUSH t+1
    PUSH2 67, 68
    STRCONCAT
    ASSIGNDROP
    PUSH t+2
    PUSH2 69, 70
    STRCONCAT
    ASSIGNDROP
    PUSH t+3
    PUSH2 71, 72
    STRCONCAT
    ASSIGNDROP
    PUSH t+4
    PUSH2 73, 74
    STRCONCAT
    ASSIGNDROP
    PUSH 0
    CALLF exit
)");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.word("t", 4), o.word("t", 0));
    EXPECT_NE(o.word("t", 1), o.word("t", 0));
    EXPECT_STREQ(reinterpret_cast<const char*>(kemdx::vm::vm.memb) + 4 * o.word("t", 4), "IJ");
}

// STRPREPARE on "hi" with n = 4: two spaces appended, index 4 left for the
// following ASSIGNB, a terminator at index 5.
TEST(Strings, PrepareThenAssignByte) {
    auto o = run(R"(
.string s, 15, "hi"
main:
    TYPE 1
    PARAMS 0
    PUSH3 s, 4, 'x'
    STRPREPARE
    ASSIGNB
    DROP
    PUSH 0
    CALLF exit
)");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_STREQ(reinterpret_cast<const char*>(kemdx::vm::vm.memb) + 4 * o.program.symbols["s"], "hi  x");
}

// A concatenation longer than a temporary is cut to the temporary's 1026 characters.
TEST(Strings, ConcatLongerThanTemporaryIsCut) {
    // Trimming the empty string big by -1000 pads it to its 1000-character capacity. Concatenating
    // that result with big would give 2000 characters, cut to 1026. The exit status keeps the low
    // 8 bits, so the test expects 1026 & 255 = 2.
    auto o = run(R"(
.string big, 1000
main:
    TYPE 1
    PARAMS 0
    PUSH2 big, -1000
    STRTRIMASSIGN
    PUSH big
    STRCONCAT
    STRLENGTH
    CALLF exit
)");
    EXPECT_EQ(o.status, 1026 & 255) << o.err;
}

// Parameters: TAKEPARAM into a global, TAKEPARAMLOCAL, TAKEPARAMSTR.
TEST(Params, TakenInOrder) {
    // main pushes 11, src and 13, and taker takes them in push order. TAKEPARAM puts 11 into g,
    // TAKEPARAMSTR copies "Zed" into name, and TAKEPARAMLOCAL puts 13 into third. Any mismatch
    // exits with 9; otherwise main exits with g, so the status is 11.
    auto o = run(R"(
.global g
.string name, 15
.string src, 15, "Zed"
main:
    TYPE 1
    PARAMS 0
    PUSH3 11, src, 13
    CALLP taker
    DROP
    PUSHGLOBAL g
    CALLF exit

.locals third
.process taker, 2
    PARAMS 3
    PUSH g
    TAKEPARAM
    PUSH name
    TAKEPARAMSTR
    TAKEPARAMLOCAL third
    PUSH2 name, src
    STREQ
    JUMPF bad
    PUSHLOCAL third
    PUSH 13
    EQ
    JUMPF bad
    RET
bad:
    PUSH 9
    CALLF exit
)");
    EXPECT_EQ(o.status, 11) << o.err;
}

// Five parameters are pushed: the character 66, src, 0x12345, -2 and src again. The four
// TAKEPARAMB calls fill bytes 0 to 3 of the word bytes, and TAKEPARAMW fills the low 16-bit unit
// of half from the last src.
TEST(Params, CharacterRule) {
    auto o = run(R"(
.global bytes
.global half
.string src, 15, "Zed"
main:
    TYPE 1
    PARAMS 0
    PUSH4 66, src, 0x12345, -2
    PUSH src
    CALLP taker
    PUSH 0
    CALLF exit
.process taker, 2
    PARAMS 5
    PUSH2 bytes, 0
    TAKEPARAMB
    PUSH2 bytes, 1
    TAKEPARAMB
    PUSH2 bytes, 2
    TAKEPARAMB
    PUSH2 bytes, 3
    TAKEPARAMB
    PUSH2 half, 0
    TAKEPARAMW
    RET
)");
    EXPECT_EQ(o.status, 0) << o.err;
    // A character as it is; a string's first byte; 0x12345, below the argument
    // area, is read as a string address (an empty one here); -2 gives its low bits.
    std::int32_t b = o.word("bytes");
    EXPECT_EQ(b & 0xFF, 'B');
    EXPECT_EQ((b >> 8) & 0xFF, 'Z');
    EXPECT_EQ((b >> 16) & 0xFF, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(b) >> 24, 0xFEu);  // -2: low 8 bits
    EXPECT_EQ(o.word("half") & 0xFFFF, 'Z' | 'e' << 8);
}

// Private words start right after the public locals, at local 44. PRIVATE 7, 8 fills 44 and 45,
// SKIPPRIVATE leaves 46, and PRIVATE 9 fills 47. The exit status is therefore 7 + 8 + 9 = 24.
TEST(Private, CopiesInitialValuesAfterPublicLocals) {
    auto o = run(R"(
.private 4
main:
    TYPE 1
    PARAMS 0
    PRIVATE 7, 8
    SKIPPRIVATE 1
    PRIVATE 9
    PUSHLOCAL 44
    PUSHLOCAL 45
    ADD
    PUSHLOCAL 47
    ADD
    CALLF exit
)");
    EXPECT_EQ(o.status, 24) << o.err;
}

// Without a .private block, three initial values have nowhere to go, so the player stops with
// status 26 and a fatal message.
TEST(Private, DataBeyondTheBlockStops) {
    auto o = run(R"(
main:
    TYPE 1
    PARAMS 0
    PRIVATE 1, 2, 3
    PUSH 0
    CALLF exit
)");
    EXPECT_EQ(o.status, 26);
    EXPECT_NE(o.err.find("fatal"), std::string::npos) << o.err;
}

// Bad addresses of every kind stop the player cleanly with a fatal line.
class BadAccess : public testing::TestWithParam<const char*> {};

// Each snippet is followed by exit 0, so a status of 0 would mean the bad access went unnoticed.
TEST_P(BadAccess, StopsWithStatus26) {
    std::string src = std::string("main:\n TYPE 1\n PARAMS 0\n") + GetParam() + "\n PUSH 0\n CALLF exit\n";
    auto o = run(src);
    EXPECT_EQ(o.status, 26) << GetParam();
    EXPECT_NE(o.err.find("kemdx: fatal:"), std::string::npos) << o.err;
}

// The list covers out-of-range word, byte and 16-bit addresses, bad jump, call and case targets,
// and a stack underflow from DROP or ADD on an empty stack. It also includes CALLF signal and
// TAKEPARAM after param_ptr has been pointed at 99999.
INSTANTIATE_TEST_SUITE_P(
    All, BadAccess,
    testing::Values("PUSH -1\nLOAD", "PUSH 0x7fffffff\nLOAD", "PUSH2 -5, 1\nASSIGN", "PUSH 100000000\nPREINC",
                    "PUSH2 0x40000000, 0\nLOADB", "PUSH2 0, -1\nLOADB", "PUSH3 0x3fffffff, 7, 1\nASSIGNB",
                    "PUSH2 0x7fffffff, 1\nLOADW", "PUSHGLOBAL -3", "PUSHLOCAL 0x7ffffff0",
                    "PUSH 0x10000000\nSTRLENGTH", "PUSH2 0x10000000, 3\nSTRASSIGN", "JUMP -4", "JUMP 0x7fffffff",
                    "CALLP -100", "PUSH 0\nJUMPF 0x40000000", "PUSH 5\nLOADLOCAL\nPUSH 0x7ffffff0\nLOADLOCAL",
                    "DROP\nDROP", "ADD", "PUSH3 1, 2, 3\nCASERANGE -5",
                    "CALLF signal", "PUSHLOCALADDR param_ptr\nPUSH 99999\nASSIGNDROP\nPUSH 1\nTAKEPARAM"));

// The loop pushes without ever popping, so the stack must overflow and the player must stop with
// 26.
TEST(Stack, OverflowStops) {
    auto o = run(R"(
main:
    TYPE 1
    PARAMS 0
loop:
    PUSH 1
    JUMP loop
)");
    EXPECT_EQ(o.status, 26);
    EXPECT_NE(o.err.find("overflow"), std::string::npos) << o.err;
}

// Code that runs off the end of memory stops instead of reading past it: the
// last word of mem is a zero (a NOP) and the next fetch is outside.
TEST(Fetch, RunningOffTheEndStops) {
    // The jump lands near the end of memory, and execution must stop with status 26 and a fatal
    // line rather than read beyond mem.
    auto o = run(R"(
main:
    TYPE 1
    PARAMS 0
    JUMP 524288+5389
)");
    EXPECT_EQ(o.status, 26);
    EXPECT_NE(o.err.find("fatal"), std::string::npos) << o.err;
}

}  // namespace
