// The process table: blocks of iloc_len words in mem from id_init on, their
// family links, saved value stacks of callers suspended behind functions, the
// scheduler's pass over one frame, and signal / get_id / let_me_alone.
//
// Link words (father, son, siblings, caller) live in mem where a program can
// overwrite them, so every one is checked to lie in the process area before it
// is followed, and walks along them are bounded by the number of blocks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vm/code_cache.h"
#include "vm/functions.h"
#include "vm/process_inline.h"
#include "vm/run_order.h"
#include "vm/stop.h"
#include "vm/vm.h"

namespace kemdx::vm {

namespace L = mm::loc;

namespace {

std::int32_t* blk(std::int32_t p) { return &vm.mem[p]; }
std::int32_t link(std::int32_t v) { return in_process_area(v) ? v : 0; }
std::int64_t block_count() {
    return (static_cast<std::int64_t>(vm.id_end) - vm.id_init) / vm.iloc_len + 1;
}

}  // namespace

std::int32_t find_free_block_scan(bool scan_always) {
    const std::int32_t step = vm.iloc_len;
    std::int64_t cand;
    if (!scan_always &&
        vm.id_start + static_cast<std::int64_t>(vm.procesos - 1) * step == vm.id_end) {
        cand = static_cast<std::int64_t>(vm.id_end) + step;  // every block up to id_end in use
    } else {
        cand = vm.id_start;
        while (cand <= vm.id_end && vm.mem[cand + L::status] != mm::st_free) cand += step;
    }
    if (cand > vm.id_end) {
        if (cand > static_cast<std::int64_t>(vm.imem_max) - step)
            vm::exer("no free process block (too many processes)");
        vm.id_end = static_cast<std::int32_t>(cand);
    }
    vm.procesos++;
    return static_cast<std::int32_t>(cand);
}

std::int32_t find_free_block(bool scan_always) {
    return scan_always ? find_free_block_scan(true) : take_block_for_call();
}

// Orphans become the root's youngest children, in their order.
void adopt_orphans(std::int32_t son) {
    std::int32_t* mem = vm.mem;
    std::int32_t c = son, oldest = son;
    for (std::int64_t n = block_count(); c && n > 0; n--) {
        note_link(c);
        mem[c + L::father] = vm.id_init;
        mem[c + L::caller] = 0;
        oldest = c;
        c = link(mem[c + L::older_sibling]);
    }
    std::int32_t r = link(mem[vm.id_init + L::son]);
    if (r && r != son) {
        note_link(r);
        mem[oldest + L::older_sibling] = r;
        mem[r + L::younger_sibling] = oldest;
    }
    mem[vm.id_init + L::son] = son;
}

void release_m8_object(std::int32_t object) {
    if (hooks.release_object) hooks.release_object(object);
    order_stale();  // the engine lies outside the VM: what it writes is not followed
}

void elimina_proceso(std::int32_t p) { remove_process(p); }

// Saved value stacks. Segments are allocated only when a function yields while
// its caller waits, which compiled games do rarely; the free-slot hint keeps the
// search for the first empty slot short.
void guarda_pila(std::int32_t p, std::int32_t a, std::int32_t b) {
    std::int32_t& slot_word = vm.mem[p + L::saved_stack];
    if (slot_word > 0 && slot_word < stack_slots && vm.stack[slot_word]) {
        std::free(vm.stack[slot_word]);  // never leak an older segment of the same caller
        vm.stack[slot_word] = nullptr;
        if (slot_word < vm.stack_free_hint) vm.stack_free_hint = slot_word;
    }
    slot_word = 0;
    std::int32_t slot = vm.stack_free_hint;
    while (slot < stack_slots - 1 && vm.stack[slot]) slot++;
    if (slot >= stack_slots - 1)
        vm::exer("too many callers waiting behind functions (65534 saved stacks)");
    std::int32_t count = b >= a ? b - a + 1 : 0;
    auto* seg = static_cast<SavedStack*>(
        std::malloc(sizeof(SavedStack) + static_cast<size_t>(count) * sizeof(std::int64_t)));
    if (!seg) return;  // the caller resumes with an empty stack
    seg->a = a;
    seg->b = b;
    for (std::int32_t i = 0; i < count; i++) seg->values[i] = vm.pila[a + i];
    vm.stack[slot] = seg;
    vm.stack_free_hint = slot + 1;
    slot_word = slot;
}

void carga_pila(std::int32_t p) {
    std::int32_t& slot_word = vm.mem[p + L::saved_stack];
    std::int32_t slot = slot_word;
    if (slot <= 0 || slot >= stack_slots || !vm.stack[slot]) {
        slot_word = 0;
        vm.sp = 0;
        return;
    }
    SavedStack* seg = vm.stack[slot];
    for (std::int32_t i = seg->a; i <= seg->b; i++)
        vm.pila[i] = static_cast<std::int32_t>(seg->values[i - seg->a]);
    vm.sp = seg->b;
    slot_word = 0;
    std::free(seg);
    vm.stack[slot] = nullptr;
    if (slot < vm.stack_free_hint) vm.stack_free_hint = slot;
}

void actualiza_pila(std::int32_t p, std::int32_t value) {
    std::int32_t slot = vm.mem[p + L::saved_stack];
    if (slot <= 0 || slot >= stack_slots || !vm.stack[slot]) return;
    SavedStack* seg = vm.stack[slot];
    if (seg->b >= seg->a) seg->values[seg->b - seg->a] = value;
}

// Picks through run_order (vm/run_order.h); the plain scan when tests ask for
// the reference, when the scan would not start at the first block (it starts
// there in every frame, but the order is only kept for that case), and for
// the rest of a frame in which keeping the order costs more than it saves.
void run_processes() {
    // The frame cycle writes mem between frames without telling the stores'
    // watch: decoded code is compared before anything runs.
    code_cache.check_due = true;
    const bool kept = prepare_run_order();
    RunOrder& o = run_order;
    bool plain = !kept || o.reference_scan || vm.id_old != vm.id_start;
    for (;;) {
        if (!plain && order_not_worth_keeping()) plain = true;  // for the rest of this frame
        if (plain)
            pick_scan();
        else
            pick_ordered();
        if (o.trace) o.trace->push_back(vm.ide);
        if (!vm.ide) return;
        std::int32_t* b = blk(vm.ide);
        if (b[L::frame_percent] >= 100) {
            b[L::frame_percent] -= 100;
            b[L::executed] = 1;
            continue;
        }
        vm.id = vm.ide;
        vm.ip = b[L::saved_ip];
        carga_pila(vm.ide);
        nucleo_exec();
        vm.id = vm.ide;
        if (!plain) order_ran(vm.ide);
    }
}

// ---------------------------------------------------------------------------
// signal, get_id, let_me_alone.

namespace {

// Gives `status` to every descendant of p. Iterative, and bounded, because the
// links are program-writable and may form a cycle.
void signal_tree(std::int32_t p, std::int32_t status) {
    std::vector<std::int32_t> todo;
    std::int64_t budget = 2 * block_count();
    todo.push_back(link(vm.mem[p + L::son]));
    while (!todo.empty() && budget-- > 0) {
        std::int32_t c = todo.back();
        todo.pop_back();
        if (!c) continue;
        vm.mem[c + L::status] = status;
        order_changed(c + L::status);
        todo.push_back(link(vm.mem[c + L::older_sibling]));
        todo.push_back(link(vm.mem[c + L::son]));
    }
}

void signal_one(std::int32_t p, std::int32_t sig) {
    if (sig <= 99) {
        vm.mem[p + L::status] = sig + 1;
        order_changed(p + L::status);
    } else {
        std::int32_t st = sig - 99;
        vm.mem[p + L::status] = st;
        order_changed(p + L::status);
        signal_tree(p, st);
    }
}

}  // namespace

void fn_signal() {
    std::int32_t* a = args(2);
    std::int32_t target = a[0], sig = a[1];
    std::int32_t res = 0;
    if ((target & 1) && in_process_area(target) && vm.mem[target + L::id] == target) {
        if (vm.mem[target + L::status] != mm::st_free) {
            signal_one(target, sig);
            res = target;
        }
    } else {
        for (std::int32_t p = vm.id_start; p <= vm.id_end; p += vm.iloc_len)
            if (vm.mem[p + L::status] != mm::st_free && vm.mem[p + L::process_type] == target)
                signal_one(p, sig);
    }
    result(2, res);
}

void fn_get_id() {
    std::int32_t type = args(1)[0];
    std::int32_t* me = blk(vm.id);
    std::int64_t p;
    // The scan is marked by minus the type, wrapping like the machine's own negation.
    const std::int32_t mark = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(type));
    if (me[L::id_scan] != 0 && me[L::type_scan] == mark) {
        if (me[L::id_scan] > vm.id_end) {
            result(1, 0);
            return;
        }
        p = me[L::id_scan];
        if (p < vm.id_init) p = vm.id_init;
    } else {
        me[L::type_scan] = mark;
        p = vm.id_init;
    }
    for (; p <= vm.id_end; p += vm.iloc_len) {
        const std::int32_t* b = blk(static_cast<std::int32_t>(p));
        if (p != vm.id && b[L::process_type] == type &&
            (b[L::status] == mm::st_alive || b[L::status] == mm::st_frozen)) {
            me[L::id_scan] = static_cast<std::int32_t>(p + vm.iloc_len);
            result(1, static_cast<std::int32_t>(p));
            return;
        }
    }
    me[L::id_scan] = static_cast<std::int32_t>(p);
    result(1, 0);
}

void fn_let_me_alone() {
    for (std::int32_t p = vm.id_start; p <= vm.id_end; p += vm.iloc_len)
        if (p != vm.id && vm.mem[p + L::status] != mm::st_free) vm.mem[p + L::status] = mm::st_killed;
    result(0, 0);
}

}  // namespace kemdx::vm
