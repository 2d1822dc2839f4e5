/*
 * Fills the 256-entry opcode table from opcodes.def and looks mnemonics up in it by a linear,
 * case-insensitive scan.
 */
#include "vm/opcodes.h"
#include "vm/table256.h"

#include <strings.h>

namespace kemdx::vm {

namespace {
constexpr OpcodeInfo build_entry(int code) {
    switch (code) {
#define OP(c, name, nops, meaning) \
    case c: return OpcodeInfo{#name, nops, meaning};
#include "vm/opcodes.def"
#undef OP
    // Codes missing from opcodes.def get a null name, so find_opcode never matches them.
    default: return OpcodeInfo{nullptr, 0, "nothing"};
    }
}
}  // namespace

const std::array<OpcodeInfo, 256> opcode_info = table256<OpcodeInfo>(build_entry);

int find_opcode(const char* mnemonic) {
    // Returns the lowest matching code, and null names are skipped before strcasecmp sees them.
    for (int i = 0; i < 256; i++)
        if (opcode_info[i].name && strcasecmp(opcode_info[i].name, mnemonic) == 0) return i;
    return -1;
}

}  // namespace kemdx::vm
