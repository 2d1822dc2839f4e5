#include "vm/opcodes.h"

#include <strings.h>

namespace kemdx::vm {

namespace {
constexpr OpcodeInfo build_entry(int code) {
    switch (code) {
#define OP(c, name, nops, meaning) \
    case c: return OpcodeInfo{#name, nops, meaning};
#include "vm/opcodes.def"
#undef OP
    default: return OpcodeInfo{nullptr, 0, "nothing"};
    }
}
}  // namespace

const OpcodeInfo opcode_info[256] = {
#define E4(n) build_entry(n), build_entry(n + 1), build_entry(n + 2), build_entry(n + 3)
#define E16(n) E4(n), E4(n + 4), E4(n + 8), E4(n + 12)
    E16(0), E16(16), E16(32), E16(48), E16(64), E16(80), E16(96), E16(112),
    E16(128), E16(144), E16(160), E16(176), E16(192), E16(208), E16(224), E16(240),
#undef E16
#undef E4
};

int find_opcode(const char* mnemonic) {
    for (int i = 0; i < 256; i++)
        if (opcode_info[i].name && strcasecmp(opcode_info[i].name, mnemonic) == 0) return i;
    return -1;
}

}  // namespace kemdx::vm
