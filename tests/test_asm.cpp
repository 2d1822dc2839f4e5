// The assembler and disassembler: round trips and clear errors.
#include <gtest/gtest.h>

#include "tools/assembler.h"

using kemdx::tools::assemble;
using kemdx::tools::disassemble;

namespace {

// A program that uses the global, array, string, private, locals and function directives, with
// instructions taking no, one and two operands, shared by the round-trip and layout tests.
const char* kProgram = R"(
.global counter = 5
.global table[3] = 1, 2, 'Z'
.string greeting, 20, "hello"
.private 2
.locals speed
main:
    TYPE 1
    PARAMS 0
    PRIVATE 4, 5
    PUSH2 counter, 7
    ASSIGNDROP
    CALLP child
    DROP
loop:
    PUSHLOCAL speed
    ADDK table+2
    JUMPF loop
    CALLF exit
.function child, 2
    PARAMS 0
    PUSH 0
    RETV
)";

// Assembling the disassembly must give identical words, so no instruction or operand is lost or
// changed on the way through text.
TEST(Asm, DisassemblyReassemblesToSameProgram) {
    auto a = assemble(kProgram);
    ASSERT_TRUE(a.ok) << a.error;
    std::string err;
    std::string text = disassemble(a.program, &err);
    ASSERT_EQ(err, "");
    auto b = assemble(text, "dis");
    ASSERT_TRUE(b.ok) << b.error << "\n" << text;
    EXPECT_EQ(a.words, b.words);
    EXPECT_NE(text.find("CALLF exit"), std::string::npos);
    EXPECT_NE(text.find("PRIVATE 4, 5"), std::string::npos);
}

TEST(Asm, Layout) {
    auto a = assemble(kProgram);
    ASSERT_TRUE(a.ok);
    std::int32_t g = a.symbols["greeting"];
    // A string's header sits one word below it and is 0xDAD00000 plus the capacity, so 0xDAD00014
    // for greeting.
    EXPECT_EQ(static_cast<std::uint32_t>(a.words[g - 1]), 0xDAD00000u + 20);
    EXPECT_EQ(a.words[a.symbols["counter"]], 5);
    EXPECT_EQ(a.words[a.symbols["table"] + 2], 'Z');
    std::int32_t f = a.symbols["child"];
    EXPECT_EQ(a.words[f + 2], 0);  // a function's marker word
    EXPECT_EQ(a.words[6], 45);     // public_len: 44 + one extra local
    EXPECT_EQ(a.words[5], 2);
}

// Each bad source must fail with a message naming file and line, except the missing main, which
// has no line to name.
TEST(Asm, ErrorsNameTheLine) {
    struct {
        const char* src;
        const char* msg;
    } cases[] = {
        {"main:\n FOO 1\n", "test:2: unknown instruction"},
        {"main:\n PUSH nowhere\n", "test:2: unknown name"},
        {"main:\n PUSH 1, 2\n", "test:2: PUSH takes 1"},
        {"main:\nmain:\n", "test:2: 'main' defined twice"},
        {".string s, 2, \"toolong\"\nmain:\n", "test:1: string longer"},
        {"start:\n RET\n", "no entry"},
    };
    for (auto& c : cases) {
        auto r = assemble(c.src, "test");
        EXPECT_FALSE(r.ok);
        // Only a substring is matched, so the message may continue after it.
        EXPECT_NE(r.error.find(c.msg), std::string::npos) << r.error;
    }
}

// Each CALLF takes two words, so the operands sit at m+1, m+3, m+5 and m+7. Both load_map and
// load_pcx give 73, and a bare number is kept as written.
TEST(Asm, FunctionNamesBothSpellings) {
    auto r = assemble("main:\n CALLF load_map\n CALLF load_pcx\n CALLF unload_wav\n CALLF 21\n");
    ASSERT_TRUE(r.ok) << r.error;
    std::int32_t m = r.symbols["main"];
    EXPECT_EQ(r.words[m + 1], 73);
    EXPECT_EQ(r.words[m + 3], 73);
    EXPECT_EQ(r.words[m + 5], 38);
    EXPECT_EQ(r.words[m + 7], 21);
}

// Three arbitrary words are not accepted as a program, and the refusal is reported through err.
TEST(Asm, DisassemblerRefusesNonPrograms) {
    std::string err;
    disassemble({1, 2, 3}, &err);
    EXPECT_NE(err, "");
}

}  // namespace
