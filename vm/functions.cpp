// The dispatcher of CALLF / CALLFDROP.
#include <cstdio>

#include "library/library.h"
#include "mode8/mode8.h"
#include "pathfind/pathfind.h"
#include "platform/platform.h"
#include "render2d/render2d.h"
#include "runtime/startup.h"
#include "vm/functions.h"

namespace kemdx::vm {

namespace {

// Numbers that this build does not implement yet stop the run with a clear line
// rather than hand the program a made-up result.
void missing_routine() {
    std::fprintf(stderr, "kemdx: error: runtime function %d %s is not available in this build\n",
                 vm.v_function, function_name(vm.v_function));
    runtime::stop_player(runtime::exit_status);
}

}  // namespace

void bind_routine(int number, Routine r) { vm.routine[number & 0xFF] = r; }

void function() {
    vm.old_reloj = get_reloj();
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

void bind_all_functions() {
    for (Routine& r : vm.routine) r = nullptr;
    bind_process_functions();
    bind_error_functions();
    runtime::bind_runtime_functions();
    platform::bind_functions();
    library::bind_functions();
    pathfind::bind_functions();
    mode8::bind_functions();
    render2d::bind_functions();
}

}  // namespace kemdx::vm
