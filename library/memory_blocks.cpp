/*
 * Keeps a fixed table of blocks carved from the heap region of vm.mem that runs from heap_start
 * for heap_words words, and the range check that accepts word ranges lying in the data area or in
 * one live block. heap_words_setting sizes that region at start-up. fn_malloc takes a free table
 * entry and the first gap that fits, and fn_free releases a block by its start address.
 * reset_memory_blocks only forgets the table, so words of freed blocks keep their old contents
 * until the next malloc zeroes them.
 */
#include "library/memory_blocks.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "library/common.h"
#include "library/library.h"
#include "vm/functions.h"

namespace kemdx::library {

MemoryBlocks blocks;

void reset_memory_blocks() {
    for (Block& b : blocks.kemmalloc) b = Block{};
}

std::int32_t heap_words_setting() {
    std::int64_t bytes = default_heap_bytes;
    // Only a plain decimal count with at most one K, M or G suffix is used; a negative number,
    // other trailing characters or a strtoll range error keep the default. For example "4M" gives
    // 4 * 2^20 bytes, and a count above max_heap_bytes / scale is clamped to 1 GiB instead of
    // multiplied.
    if (const char* s = std::getenv("KEMDX_HEAP"); s && *s) {
        char* rest = nullptr;
        errno = 0;
        long long v = std::strtoll(s, &rest, 10);
        std::int64_t scale = 1;
        if (*rest == 'k' || *rest == 'K') scale = 1 << 10, rest++;
        else if (*rest == 'm' || *rest == 'M') scale = 1 << 20, rest++;
        else if (*rest == 'g' || *rest == 'G') scale = 1 << 30, rest++;
        if (errno == 0 && *rest == 0 && v >= 0)
            bytes = v > max_heap_bytes / scale ? max_heap_bytes : v * scale;
    }
    // Four bytes per word: the 16 MiB default becomes 4,194,304 words.
    return static_cast<std::int32_t>(std::min(bytes, max_heap_bytes) / 4);
}

bool capar(std::int64_t addr, std::int64_t words) {
    if (words < 0) return false;
    const std::int64_t last = addr + words;
    // last may equal imem_max because the word just past the range counts; addr 0 is never
    // accepted in the data area.
    if (addr >= 1 && last <= vm::vm.imem_max) return true;
    for (const Block& b : blocks.kemmalloc)
        if (b.live && addr >= b.start && last <= b.end) return true;
    return false;
}

bool capar_bytes(std::int64_t addr, std::int64_t bytes, std::int64_t first) {
    if (bytes < 0 || addr < first) return false;
    // Bytes round up to whole words: 5 bytes from addr check 2 words.
    return capar(addr, (bytes + 3) / 4);
}

void fn_memory_free() { vm::result(0, 0); }

namespace {

// The lowest odd word at or after `from`.
std::int64_t odd_at_or_after(std::int64_t from) { return from | 1; }

}  // namespace

void fn_malloc() {
    const std::int64_t n = vm::args(1)[0];
    int entry = -1;
    for (int i = 0; i < max_blocks && entry < 0; i++)
        if (!blocks.kemmalloc[i].live) entry = i;
    // A full table is reported before a bad size, so n = 0 with no free entry gives blocks_full.
    if (entry < 0) return fail(1, err::blocks_full, 0);
    if (n < 1) return fail(1, err::bad_block_size, 0);
    // The byte count n * 4 + 7 has to fit in 32 bits.
    if (n > (0xFFFFFFFFll - 7) / 4) return fail(1, err::no_memory, 0);

    // First fit among the gaps between live blocks; a block takes words
    // start .. start + n, the last one as the guard word past its end.
    Block* live[max_blocks];
    int nlive = 0;
    for (Block& b : blocks.kemmalloc)
        if (b.live) live[nlive++] = &b;
    // Address order lets the loop test each gap between neighbouring blocks, then the gap up to
    // heap_end.
    std::sort(live, live + nlive, [](const Block* a, const Block* b) { return a->start < b->start; });
    const std::int64_t heap_end = static_cast<std::int64_t>(vm::vm.heap_start) + vm::vm.heap_words;
    std::int64_t from = vm::vm.heap_start;
    std::int64_t start = -1;
    for (int i = 0; i <= nlive; i++) {
        const std::int64_t limit = i < nlive ? live[i]->start : heap_end;
        const std::int64_t s = odd_at_or_after(from);
        // Strict because the guard word s + n must also lie below the next block or heap_end: with
        // from 100 and n 3, s is 101 and 104 < limit is needed.
        if (s + n < limit) {
            start = s;
            break;
        }
        // Resuming after end skips the previous block's guard word.
        if (i < nlive) from = live[i]->end + 1;
    }
    if (start < 0) return fail(1, err::no_memory, 0);
    // All n + 1 words, the guard word included, start at zero.
    std::memset(&vm::vm.mem[start], 0, static_cast<std::size_t>(n + 1) * 4);
    Block& b = blocks.kemmalloc[entry];
    b.live = true;
    b.start = static_cast<std::int32_t>(start);
    b.end = static_cast<std::int32_t>(start + n);
    vm::result(1, b.start);
}

void fn_free() {
    const std::int32_t addr = vm::args(1)[0];
    for (Block& b : blocks.kemmalloc)
        if (b.live && b.start == addr) {
            b = Block{};
            return vm::result(1, 1);
        }
    fail(1, err::no_such_block, 0);
}

}  // namespace kemdx::library
