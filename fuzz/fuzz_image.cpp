// The compiled program as the player finds it: stub, header, zlib image and the
// checks before the first instruction runs.
#include <cstdlib>

#include "fuzz/common.h"
#include "platform/platform.h"
#include "runtime/image.h"
#include "runtime/startup.h"
#include "vm/stop.h"

using namespace kemdx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    setenv("KEMDX_HEAP", "256k", 0);  // mem is allocated and cleared for every input
    // Loading depends on the file alone (it attaches a fresh mem and sets
    // every word it reads), so the player's state is reset once, not per
    // input: a full reset costs more than most loads.
    static const bool ready = [] {
        runtime::reset_all();
        platform::plat.fast = true;
        return true;
    }();
    (void)ready;
    try {
        runtime::load_program(data, size);
    } catch (const vm::PlayerExit&) {
        // Refused for want of memory: a clean stop.
    }
    return 0;
}
