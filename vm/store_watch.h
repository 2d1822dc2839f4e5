// Stores into words that the player keeps a view of. Some words of mem decide
// more than the program's own data: the status, executed and priority words of
// every process block decide the scheduler's order, which it keeps sorted
// between picks. A program may write them anywhere, through any store, so the
// interpreter's store paths ask note_store about every word they write.
//
// One bit per word of mem, set for the watched words: the test is a single
// load and bit test whatever the address, so a store to a global or to an
// ordinary local costs the same one branch, and a new kind of watched word
// (code, say) only needs its bits set and a case in watched_store.
#pragma once
#include <cstdint>
#include <vector>

#include "vm/vm.h"

namespace kemdx::vm {

struct StoreWatch {
    // One bit per word of mem (words 64k .. 64k + 63 in bits[k]); never empty
    // while the interpreter runs, so every address below mem_words has a bit.
    // Sized from mem, which start-up sizes from the program, hence a vector.
    std::vector<std::uint64_t> bits;
    std::uint64_t* data = nullptr;  // bits.data(), read once per store
    std::uint32_t words = 0;        // words covered
};

extern StoreWatch store_watch;

// The slow path: word a, which has its bit set, was written.
void watched_store(std::uint32_t a);
// Words [a, a + n) were written by one operation (a block copy, a string);
// any part of the range may lie outside mem or outside the watched words.
void watched_range(std::int64_t a, std::int64_t n);
// Makes the bitmap cover mem (all bits clear for new words); called before
// the interpreter runs.
void ensure_store_watch();

// Word a (already checked to be below mem_words) has just been written.
inline void note_store(std::uint32_t a) {
    if (__builtin_expect((store_watch.data[a >> 6] >> (a & 63)) & 1, 0)) watched_store(a);
}

}  // namespace kemdx::vm
