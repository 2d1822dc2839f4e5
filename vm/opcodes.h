// Opcode numbers and their names and operand counts, expanded from opcodes.def.
// The interpreter, the assembler and the disassembler all read this one list.
#pragma once
#include <array>
#include <cstdint>

namespace kemdx::vm {

enum Opcode : std::uint8_t {
#define OP(code, name, nops, meaning) op_##name = code,
#include "vm/opcodes.def"
#undef OP
};

struct OpcodeInfo {
    const char* name;     // mnemonic, nullptr for codes that only execute as NOP
    int operands;         // operand words; -1 for PRIVATE (operand + inline data)
    const char* meaning;  // one-line description
};

// Indexed by the opcode byte (0..255).
extern const std::array<OpcodeInfo, 256> opcode_info;

// Number of named opcodes in opcodes.def.
inline constexpr int named_opcode_count = 0
#define OP(code, name, nops, meaning) +1
#include "vm/opcodes.def"
#undef OP
    ;
static_assert(named_opcode_count == 122, "opcodes.def must list 0..55 and 60..125");

// Looks a mnemonic up (case-insensitive); returns -1 when unknown.
int find_opcode(const char* mnemonic);

}  // namespace kemdx::vm
