// The scheduler's order within one frame, kept so that each pick costs
// O(log n) rather than a scan of every block.
//
// A pick is the block with status 2 (alive), executed 0 and the highest
// priority, the lowest block among equals (priority INT32_MIN never runs).
// The frame's first pick sorts every such block by that order; blocks that
// become candidates later, or change priority, go into a small heap. Entries
// are never updated in place: a popped entry counts only if its block still
// qualifies with the priority it was entered with, so a block that stops
// qualifying needs no notice. Whatever can make a block qualify, or change its
// priority, notes the block (order_changed): stores through the interpreter
// (vm/store_watch.h), creation, clones, a caller woken by its function's end,
// signal. Changes that cannot be followed one by one (a runtime function that
// may write anywhere in mem, a family link pointing inside a block, the
// mode-8 engine releasing an object, too many changes in one run) make the
// order stale, and the next pick sorts again from the blocks themselves.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "vm/store_watch.h"
#include "vm/vm.h"

namespace kemdx::vm {

// Blocks noted between two picks. A process run that changes more blocks than
// this costs one sort of all blocks instead, which is no more than a scan per
// change would have cost it.
inline constexpr int order_dirty_capacity = 4096;

struct RunOrder {
    // Sorted candidates of the frame (keys, see run_order.cpp), used from `next` on.
    std::vector<std::uint64_t> sorted;
    std::size_t next = 0;
    std::vector<std::uint64_t> heap;  // later candidates, smallest key first
    std::int32_t dirty[order_dirty_capacity] = {};
    int dirty_count = 0;
    bool stale = true;
    // Sorts in this frame after its first, and how many are worth it: a sort
    // costs about a dozen plain scans, so when runs keep making the order
    // stale (a runtime function that may write anywhere, called by most
    // processes) the rest of the frame picks by the plain scan instead.
    int resorts = 0, resort_limit = -1;  // -1: the frame's first sort is still to come

    // The layout the watched words were set for (see prepare_run_order).
    std::int32_t id_start = 0, iloc_len = 0, imem_max = 0;
    std::uint32_t mem_words = 0;
    std::int32_t area_end = 0;  // first word past the last block that may exist

    // For tests and measurements: pick by the plain scan of every block
    // (the reference order), and record every pick (0 ends a frame).
    bool reference_scan = false;
    std::vector<std::int32_t>* trace = nullptr;
};

extern RunOrder run_order;

// Word w of a block (its status, executed or priority, or the block's first
// word for the whole block) may have changed.
inline void order_changed(std::int32_t w) {
    RunOrder& o = run_order;
    if (o.stale) return;
    if (o.dirty_count < order_dirty_capacity)
        o.dirty[o.dirty_count++] = w;
    else
        o.stale = true;
}

// Anything may have changed: the next pick sorts again.
inline void order_stale() { run_order.stale = true; }

// True when x (a word of the process area, root block included) is where a
// block starts.
inline bool is_block(std::int32_t x) { return store_watch.data[x] & watch_block_start; }

// A link word (father, son, sibling, caller) about to be followed and written
// through. Links are the program's to overwrite; one that points inside a
// block makes the player write family words over another block's words,
// which nothing follows, so the order is sorted again.
inline void note_link(std::int32_t x) {
    if (__builtin_expect(!is_block(x), 0)) order_stale();
}

// True when runtime function n changes no status, executed or priority word
// except through order_changed; every other function makes the order stale.
extern const std::array<bool, 256> function_keeps_order;

// Sets the watched words for the current process area (when it changed) and
// makes the order stale; called at the start of each frame's process phase.
// False when the layout is one the order is not kept for (blocks shorter
// than the predefined locals, or a root block not right below the first
// block): the plain scan then picks.
bool prepare_run_order();

// Block p has just run (or sat out its turn): entered again if it still
// qualifies, e.g. woken again by its function's end or its words rewritten.
void order_ran(std::int32_t p);

// True when the next pick is better made by the plain scan (see resorts).
inline bool order_not_worth_keeping() {
    const RunOrder& o = run_order;
    return o.stale && o.resort_limit >= 0 && o.resorts >= o.resort_limit;
}

// The next block to run, or 0 when none is left: the ordered pick and the
// plain scan, which give the same block. Both set vm.ide and vm.max.
std::int32_t pick_ordered();
std::int32_t pick_scan();

// Back to the start state (no layout, no trace, ordered picks).
void reset_run_order();

}  // namespace kemdx::vm
