// The error numbers programs know by name, with the words the stop line uses;
// expanded from errors.def.
#pragma once

namespace kemdx::err {

enum : int {
#define ERR(number, id, text) id = number,
#include "vm/errors.def"
#undef ERR
};

// The words for error n, or nullptr for a number the player never raises.
const char* text(int n);

}  // namespace kemdx::err
