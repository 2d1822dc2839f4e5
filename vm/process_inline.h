// The hot halves of process creation and removal, inline so that CALLP and
// RETV (which create and remove a block for every function call) pay no call
// and reload the process-table globals once. process.cpp's find_free_block and
// elimina_proceso use the same code, so both paths give identical results.
//
// The globals are read into locals first: mem stores could alias them as far
// as the compiler knows, and re-reading vm.* after every store costs more than
// the work itself.
#pragma once
#include <cstdint>
#include <cstring>

#include "vm/run_order.h"
#include "vm/vm.h"

namespace kemdx::vm {

// The rare parts, out of line (process.cpp).
std::int32_t find_free_block_scan(bool scan_always);  // the general search
void adopt_orphans(std::int32_t son);                 // son: the removed block's son, linked
void release_m8_object(std::int32_t object);

// find_free_block(false): when every block up to id_end is in use the new one
// goes right after it, which is the common case of a call chain.
inline std::int32_t take_block_for_call() {
    const std::int32_t step = vm.iloc_len;
    const std::int32_t end = vm.id_end;
    const std::int32_t count = vm.procesos;
    if (vm.id_start + static_cast<std::int64_t>(count - 1) * step != end) return find_free_block_scan(false);
    const std::int64_t cand = static_cast<std::int64_t>(end) + step;
    if (cand > static_cast<std::int64_t>(vm.imem_max) - step) return find_free_block_scan(false);  // it stops
    vm.id_end = static_cast<std::int32_t>(cand);
    vm.procesos = count + 1;
    return static_cast<std::int32_t>(cand);
}

// Copies the iloc_pub_len words of the local template into block p. The
// predefined locals are a fixed-size copy the compiler unrolls; the program's
// own public locals go in 4-word blocks, the last one ending at the last word
// (it may copy again words already copied, with the same values).
inline void copy_template(std::int32_t* mem, std::int32_t p) {
    const std::int32_t n = vm.iloc_pub_len;
    std::int32_t* dst = mem + p;
    const std::int32_t* src = mem + vm.iloc;
    if (n < mm::loc::count) {
        std::memcpy(dst, src, static_cast<size_t>(n > 0 ? n : 0) * 4);
        return;
    }
    std::memcpy(dst, src, mm::loc::count * 4);
    if (n == mm::loc::count) return;
    std::int32_t i = mm::loc::count;
    for (; i + 4 < n; i += 4) std::memcpy(dst + i, src + i, 16);
    std::memcpy(dst + n - 4, src + n - 4, 16);
}

// elimina_proceso(p). Every step reads and writes the same words in the same
// order as the plain removal (the family links, then the block); only the
// work that has nothing to do (no children, no mode-8 object) is skipped.
inline void remove_process(std::int32_t* const mem, std::int32_t p) {
    namespace L = mm::loc;
    const std::int32_t lo = vm.id_init;
    const std::int32_t hi = vm.id_end;  // unchanged until the shrink at the end
    auto link = [lo, hi](std::int32_t v) { return v >= lo && v <= hi ? v : 0; };
    std::int32_t* const b = mem + p;
    b[L::status] = mm::st_free;
    vm.procesos--;

    const std::int32_t f = link(b[L::father]);
    if (__builtin_expect(f != 0, 1)) {
        note_link(f);
        if (__builtin_expect(mem[f + L::son] == p, 1)) mem[f + L::son] = link(b[L::older_sibling]);
        if (__builtin_expect(b[L::function_depth] > 0 && mem[f + L::status] == mm::st_asleep, 0)) {
            // The caller waiting behind this function runs again in this frame.
            mem[f + L::executed] = 0;
            mem[f + L::status] = mm::st_alive;
            order_changed(f + L::executed);
            order_changed(f + L::status);
        }
    }
    const std::int32_t older = link(b[L::older_sibling]), younger = link(b[L::younger_sibling]);
    if (older) {
        note_link(older);
        mem[older + L::younger_sibling] = younger;
    }
    if (younger) {
        note_link(younger);
        mem[younger + L::older_sibling] = older;
    }

    if (const std::int32_t son = link(b[L::son]); __builtin_expect(son != 0, 0)) adopt_orphans(son);
    if (const std::int32_t object = b[L::m8_object]; __builtin_expect(object != -1, 0)) release_m8_object(object);

    const std::int32_t start = vm.id_start, step = vm.iloc_len;
    std::int32_t end = vm.id_end;
    while (end > start && mem[end + L::status] == mm::st_free) end -= step;
    vm.id_end = end;
}

inline void remove_process(std::int32_t p) { remove_process(vm.mem, p); }

}  // namespace kemdx::vm
