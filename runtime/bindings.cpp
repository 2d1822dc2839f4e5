// The one place where the function table meets the routines: each entry of
// vm/functions.def names its routine, expanded here into the VM's table.
#include "library/game_files.h"
#include "library/library.h"
#include "library/memory_blocks.h"
#include "library/runtime_lib.h"
#include "library/saving.h"
#include "media/media.h"
#include "mode8/mode8.h"
#include "pathfind/pathfind.h"
#include "render2d/painting.h"
#include "render2d/render2d.h"
#include "render2d/scroll.h"
#include "runtime/bindings.h"
#include "runtime/modes.h"
#include "runtime/startup.h"
#include "vm/functions.h"
#include "vm/vm.h"

namespace kemdx {

namespace {
// A number this build does not implement: the dispatcher stops the player
// with "not available in this build".
constexpr vm::Routine none = nullptr;
}  // namespace

void runtime::bind_all_functions() {
    for (vm::Routine& r : vm::vm.routine) r = nullptr;
#define FN(num, ident, name, nargs, fnc) vm::vm.routine[num] = fnc;
#include "vm/functions.def"
#undef FN
}

}  // namespace kemdx
