// Stores into words that the player keeps a view of. Some words of mem decide
// more than the program's own data: the status, executed and priority words of
// every process block decide the scheduler's order, which it keeps sorted
// between picks. A program may write them anywhere, through any store, so the
// interpreter's store paths ask note_store about every word they write.
//
// One flag byte per word of mem. The test on a store is a single load and
// compare whatever the address, so a store to a global or to an ordinary
// local costs the same one branch, and a new kind of watched word (code, say)
// only needs a flag of its own and a case in watched_store.
#pragma once
#include <cstdint>
#include <vector>

#include "vm/vm.h"

namespace kemdx::vm {

// Flags of a word.
inline constexpr std::uint8_t watch_order_word = 1;   // status, executed or priority of a block
inline constexpr std::uint8_t watch_block_start = 2;  // first word of a block (not a store flag)
inline constexpr std::uint8_t watch_code = 4;         // a decoded instruction depends on it
inline constexpr std::uint8_t watch_on_store = watch_order_word | watch_code;  // flags that a store reports

struct StoreWatch {
    // One byte per word of mem; never empty while the interpreter runs, so
    // every address below mem_words has one. Sized from mem, which start-up
    // sizes from the program, hence a vector.
    std::vector<std::uint8_t> flags;
    std::uint8_t* data = nullptr;  // flags.data(), read once per store
    std::uint32_t words = 0;       // words covered
};

extern StoreWatch store_watch;

// The slow path: word a, which has a store flag, was written.
void watched_store(std::uint32_t a);
// Words [a, a + n) were written by one operation (a block copy, a string);
// any part of the range may lie outside mem or outside the watched words.
void watched_range(std::int64_t a, std::int64_t n);
// Makes the flags cover mem (new words unflagged); called before the
// interpreter runs.
void ensure_store_watch();

// Word a (already checked to be below mem_words) has just been written.
inline void note_store(std::uint32_t a) {
    if (__builtin_expect(store_watch.data[a] & watch_on_store, 0)) watched_store(a);
}

}  // namespace kemdx::vm
