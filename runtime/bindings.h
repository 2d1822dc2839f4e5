// The function table bound to its routines.
#pragma once

namespace kemdx::runtime {

// Fills the VM's routine table from vm/functions.def; numbers whose routine is
// `none` stop the player with "not available in this build" when called.
void bind_all_functions();

}  // namespace kemdx::runtime
