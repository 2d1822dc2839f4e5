// Every way the player stops, and the few services the player above the VM
// lends it. The VM includes nothing of the other subsystems: start-up fills
// `hooks` with the clean-up, the clock and the engine-object release.
#pragma once
#include <cstdint>

namespace kemdx::vm {

// Thrown to end the run with an exit status; main() turns it into the process's
// exit status. Tests catch it to see how a program ended.
struct PlayerExit {
    int status;
};

inline constexpr int exit_status = 26;  // every stop except the program's own exit(n)

struct Hooks {
    void (*before_stop)() = nullptr;                  // leave full screen, restore the folder, final dump
    std::int32_t (*clock)() = nullptr;                // hundredths of a second (get_reloj)
    void (*release_object)(std::int32_t) = nullptr;   // a dying process's mode-8 object
};

// Filled by start-up (and by tests that run programs); never reset by vm::reset.
extern Hooks hooks;

// Stops at once: runs the clean-up hook, then ends the run with `status`.
[[noreturn]] void stop_player(int status);

// Emergency stop for exhausted memory or process blocks: prints `why`, status 26.
[[noreturn]] void exer(const char* why);

}  // namespace kemdx::vm
