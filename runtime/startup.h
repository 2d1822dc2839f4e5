// Start-up, the driver loop and every way the player stops.
#pragma once
#include <cstdint>
#include <string>

namespace kemdx::runtime {

struct Runtime {
    std::string kempath;           // working directory at start
    std::int32_t* mem_block = nullptr;  // allocation that holds mem (never freed)
    std::int32_t cuad[4096] = {};       // (j - i)^2 colour distances
};

extern Runtime rt;

// Changes the working directory back to where the player started.
void restore_start_dir();

// The clean-up before every stop: leaves full screen, restores the start
// directory, writes the final dump. Start-up installs it as vm::hooks.before_stop.
void before_stop();

// Lends the VM the clean-up, the clock and the mode-8 object release.
void install_hooks();
// Points the platform's input words at the program's memory.
void lend_input_words();
// Every subsystem back to its start state, in start-up order; the program in
// mem is left alone. Start-up runs it, and so do tests between programs.
void reset_subsystems();
// The VM and the platform state too: what a test does before loading a program.
void reset_all();
void inicializacion();
void finalizacion();
// Runs the program until it ends (no live process, Control+Escape or window closed).
void interprete();

void system_font();
void crea_cuad();

// Runtime function `exit`; runtime/bindings.cpp puts it in the function table.
void fn_exit();

}  // namespace kemdx::runtime
