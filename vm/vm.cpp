/*
 * Holds the single VM instance and the jump budget, and the two calls that set up mem. attach_mem
 * points vm at caller-owned storage, derives the heap and mem sizes, and lays out the temporary
 * strings. reset clears every other field while keeping that attachment and the bound runtime
 * functions.
 */
#include "vm/vm.h"

#include <cstdlib>
#include <new>

#include "vm/code_cache.h"

namespace kemdx::vm {

Vm vm;
std::int64_t jump_budget = INT64_MAX;

void reset() {
    reset_code_cache();
    // Most slots are empty: skipping them spares 65536 calls into the allocator
    // (each one recorded under the sanitizers).
    for (SavedStack*& s : vm.stack)
        if (s) {
            std::free(s);
            s = nullptr;
        }
    // These values are saved because destroying and rebuilding vm in place returns every field to
    // its default. Copying them back lets a reset keep the bound functions and the attached
    // memory.
    Routine routines[256];
    for (int i = 0; i < 256; i++) routines[i] = vm.routine[i];
    std::int32_t* mem = vm.mem;
    std::uint32_t words = vm.mem_words;
    std::int32_t imem_max = vm.imem_max;
    std::int32_t heap_start = vm.heap_start, heap_words = vm.heap_words;
    vm.~Vm();
    new (&vm) Vm();
    vm.mem = mem;
    vm.memb = reinterpret_cast<std::uint8_t*>(mem);
    vm.memw = reinterpret_cast<std::uint16_t*>(mem);
    vm.mem_words = words;
    vm.imem_max = imem_max;
    vm.heap_start = heap_start;
    vm.heap_words = heap_words;
    for (int i = 0; i < 256; i++) vm.routine[i] = routines[i];
}

void attach_mem(std::int32_t* storage, std::int32_t imem_max, std::int32_t heap_words) {
    vm.mem = storage;
    vm.memb = reinterpret_cast<std::uint8_t*>(storage);
    vm.memw = reinterpret_cast<std::uint16_t*>(storage);
    vm.imem_max = imem_max;
    vm.heap_start = imem_max + mm::above_words;
    vm.heap_words = heap_words;
    vm.mem_words = static_cast<std::uint32_t>(imem_max) + mm::above_words + static_cast<std::uint32_t>(heap_words);
    for (int k = 0; k < mm::temp_string_count; k++) {
        // Each temporary starts with a marker word, and its text begins one word later; that later
        // address is the one next_temporary hands out.
        std::int32_t at = imem_max + mm::temp_string_words * k;
        storage[at] = mm::temp_string_marker;
        vm.nullstring[k] = at + 1;
    }
}

}  // namespace kemdx::vm
