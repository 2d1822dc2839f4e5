// The dispatcher of CALLF / CALLFDROP.
#include "vm/functions.h"

#include <cstdio>

#include "vm/stop.h"

namespace kemdx::vm {

namespace {

// Numbers that this build does not implement yet stop the run with a clear line
// rather than hand the program a made-up result.
void missing_routine() {
    std::fprintf(stderr, "kemdx: error: runtime function %d %s is not available in this build\n",
                 vm.v_function, function_name(vm.v_function));
    stop_player(exit_status);
}

}  // namespace

void function() {
    vm.old_reloj = hooks.clock ? hooks.clock() : 0;
    int n = static_cast<std::uint8_t>(vm.mem[vm.ip]);
    vm.v_function = n;
    vm.ip++;
    const FunctionInfo& f = function_info[n];
    if (!f.name || f.args < 0) return;  // unassigned, or accepted and ignored
    // The routine reads f.args words below the top and may push one result.
    if (vm.sp < f.args || vm.sp - f.args + 1 >= pila_size)
        fault("value stack too shallow for the arguments of a runtime function, depth", vm.sp);
    Routine r = vm.routine[n];
    if (!r) missing_routine();
    r();
}

}  // namespace kemdx::vm
