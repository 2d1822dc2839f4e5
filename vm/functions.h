// Runtime functions: the numbered table shared by the dispatcher and the tools,
// the calling convention on the value stack and the dispatcher itself.
#pragma once
#include <array>
#include <cstdint>

#include "vm/vm.h"

namespace kemdx::vm {

// Function numbers by name: f_load_fpg == 3. (The routines themselves are
// the subsystems' fn_<identifier>.)
enum FunctionNumber : int {
#define FN(num, ident, name, nargs, routine) f_##ident = num,
#include "vm/functions.def"
#undef FN
};

struct FunctionInfo {
    const char* name;  // as programs spell it; nullptr for 166..255
    int args;          // -1: accepted and does nothing
};

extern const std::array<FunctionInfo, 256> function_info;

// Looks a function name up; returns -1 when unknown. "load_map" and "load_pcx"
// both find the shared entry "load_map/pcx" (likewise unload and pcm/wav).
int find_function(const char* name);

// Name for error lines: the function name, or what the player was doing.
const char* function_name(int v_function);

// The routine's arguments: a[0] is the first. Valid after the dispatcher's check.
inline std::int32_t* args(int n) { return &vm.pila[vm.sp - n + 1]; }
// Replaces the n arguments by one result.
inline void result(int n, std::int32_t value) {
    vm.sp -= n - 1;
    vm.pila[vm.sp] = value;
}

// Runs the function whose number is the word at vm.ip (CALLF/CALLFDROP).
void function();

}  // namespace kemdx::vm
