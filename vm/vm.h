// The virtual machine's state: `mem`, the value stack, the process area and the
// frame clock. One instance, `vm`; start-up resets it and tests may reset it too.
#pragma once
#include <cstdint>
#include <string>

#include "vm/memmap.h"

namespace kemdx::vm {

inline constexpr int pila_size = 2624;          // value stack words
inline constexpr int pila_guard = 8;            // spare words below and above the stack
inline constexpr int callp_depth_limit = 2048;  // CALLP refuses to nest deeper than this
inline constexpr int stack_slots = 65536;       // saved value-stack segments (slot 0 unused)
inline constexpr int code_pad_words = 16;       // zero words after mem so a fetch past the end traps
inline constexpr int max_ignored = 127;         // entries of the ignore list

// A value-stack segment saved for a caller suspended behind a function.
struct SavedStack {
    std::int32_t a, b;        // stack indexes it came from
    std::int64_t values[1];   // pila[a..b], sign-extended (b - a + 1 entries)
};

using Routine = void (*)();

struct Vm {
    // Memory shared with the program.
    std::int32_t* mem = nullptr;
    std::uint8_t* memb = nullptr;
    std::uint16_t* memw = nullptr;
    std::uint32_t mem_words = 0;  // words a program may address: imem_max + 5390 + heap_words
    std::int32_t imem_max = 0;
    // The region that memory blocks are carved from: above the fixed areas, so
    // block words are ordinary mem words for every instruction and check.
    std::int32_t heap_start = 0, heap_words = 0;
    std::int32_t nullstring[mm::temp_string_count] = {};

    // Interpreter.
    std::int32_t pila_storage[pila_guard + pila_size + pila_guard] = {};
    std::int32_t* pila = pila_storage + pila_guard;
    std::int32_t sp = 0, ip = 0, id = 0, ide = 0, id2 = 0, bp = 0;
    std::int32_t inicio_privadas = 0;
    std::int32_t nstring = 0;
    std::int32_t v_function = 0;

    // Processes.
    std::int32_t iloc = 0, iloc_len = 0, iloc_pub_len = 0, imem = 0;
    std::int32_t id_init = 0, id_start = 0, id_end = 0, id_old = 0;
    std::int32_t procesos = 0;
    std::int32_t max = 0;
    SavedStack* stack[stack_slots] = {};
    std::int32_t stack_free_hint = 1;  // no empty slot below this one

    // Errors.
    std::int32_t omitidos[max_ignored + 1] = {};
    std::int32_t nomitidos = 0;
    std::int32_t ignore_errors = 0;

    // Runtime functions, bound by the subsystems that implement them.
    Routine routine[256] = {};
    std::int32_t old_reloj = 0;

    // Frame clock and pacing (hundredths of a second).
    std::int32_t reloj = 0, o_reloj = 0, ultimo_reloj = 0;
    double freloj = 0, ireloj = 100.0 / 24;
    std::int32_t max_saltos = 0, volcados_saltados = 0, saltar_volcado = 0;
    float ffps = 24.0f;
    std::int32_t dfps = 24;
    std::int32_t old_restore_type = 0;
    std::int32_t error_oka = 0;
    std::int64_t frames = 0;  // frames run so far (for the frame limit)
};

extern Vm vm;

// Jumps and process calls a program may still take; only a build with
// KEMDX_JUMP_BUDGET counts them (and stops the run, status 26, when spent).
extern std::int64_t jump_budget;

// Clears the state (mem is not freed: it is owned by whoever set it).
void reset();

// Attaches a zeroed word array of imem_max + above-area + heap_words words as
// mem; used by start-up after sizing and by tests.
void attach_mem(std::int32_t* storage, std::int32_t imem_max, std::int32_t heap_words = 0);

// --- checked access helpers (slow path; the interpreter inlines its own) ---
inline bool valid_addr(std::int64_t a) { return a >= 0 && a < static_cast<std::int64_t>(vm.mem_words); }
inline bool valid_range(std::int64_t a, std::int64_t n) {
    return a >= 0 && n >= 0 && a + n <= static_cast<std::int64_t>(vm.mem_words);
}
// True when v lies in the process area (odd or not): the words v..v+iloc_len-1 are inside mem.
inline bool in_process_area(std::int32_t v) { return v >= vm.id_init && v <= vm.id_end; }

// --- interpreter (interpreter.cpp) ---
// Runs from vm.ip on behalf of vm.id until control goes back to the scheduler.
void nucleo_exec();

// --- processes (process.cpp) ---
std::int32_t find_free_block(bool scan_always);
void elimina_proceso(std::int32_t p);
void guarda_pila(std::int32_t p, std::int32_t a, std::int32_t b);
void carga_pila(std::int32_t p);
void actualiza_pila(std::int32_t p, std::int32_t value);
void run_processes();  // the process phase of one frame

// Runtime functions (processes); runtime/bindings.cpp puts them in the function table.
void fn_signal();
void fn_get_id();
void fn_let_me_alone();

// --- errors (errors.cpp) ---
// Raises error n: returns when the program ignores it, otherwise stops the player.
void e(int n);
// The same, with what the stop line says instead of the error's own words: the
// file involved and the system's reason, e.g. cannot open "hero.fpg": No such file.
void e(int n, const std::string& detail);
// Stops the player on a fault of the program itself (a bad address, a broken stack):
// prints one line and exits with status 26. Never returns.
[[noreturn]] void fault(const char* what, std::int64_t value);
// Runtime functions (errors); runtime/bindings.cpp puts them in the function table.
void fn_ignore_error();

}  // namespace kemdx::vm
