// Memory blocks a program borrows with `malloc` and addresses like its own
// data, and the address check `capar` that guards every word range a program
// hands to a runtime function.
//
// Blocks are carved from a heap region that start-up reserves inside `mem`
// above the fixed areas, so every instruction reaches them through the same
// bounds check as the rest of `mem`.
#pragma once
#include <cstdint>

#include "vm/errors.h"

namespace kemdx::library {

// Live blocks at once: the programs' block numbers are one byte.
inline constexpr int max_blocks = 256;
// Heap region when KEMDX_HEAP does not say otherwise (bytes).
inline constexpr std::int64_t default_heap_bytes = std::int64_t{16} << 20;
// Largest heap region accepted, so word addresses stay well inside 32 bits.
inline constexpr std::int64_t max_heap_bytes = std::int64_t{1} << 30;

struct Block {
    bool live = false;
    std::int32_t start = 0;  // first word (odd)
    std::int32_t end = 0;    // start + words; this word is still reserved for the block
};

struct MemoryBlocks {
    Block kemmalloc[max_blocks];
};

extern MemoryBlocks blocks;

// Forgets every block (their words stay in mem).
void reset_memory_blocks();

// Words of the heap region to reserve: KEMDX_HEAP in bytes, with an optional
// K, M or G suffix (0 allowed), else 16 MiB; at most 1 GiB.
std::int32_t heap_words_setting();

// True when words addr .. addr + words (the word just past the range included)
// lie in one region: the program's data area 1 .. imem_max, or one live block.
bool capar(std::int64_t addr, std::int64_t words);
// The same for a range of bytes from word addr, with the data area starting at
// `first` (save refuses the header words).
bool capar_bytes(std::int64_t addr, std::int64_t bytes, std::int64_t first = 1);

// Runtime functions.
void fn_memory_free();
void fn_malloc();
void fn_free();

}  // namespace kemdx::library
