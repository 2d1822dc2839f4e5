// Decoded code: for every word of the program's own area that execution has
// reached as an instruction, the handler that runs it, chosen once. Common
// sequences of instructions (a compare and its JUMPF, push + arithmetic +
// assignment, x++ as a statement...) get one handler for the whole sequence,
// so the loop dispatches once where the plain interpreter dispatches four or
// seven times. Operands are still read from mem when the handler runs: mem is
// the truth, the cache only remembers which handler a word's opcodes chose.
//
// A cached choice depends on the words it was chosen from. They carry the
// code flag of the store watch, so a store by any instruction into one of
// them drops the choices that may cover it before the next fetch (the store
// paths already test a flag byte: code costs them nothing more). Runtime
// functions that may write where the program tells them, and anything the
// player does between frames, are caught by comparing the decoded words with
// a copy taken when they were decoded (code_check), which looks only at the
// 64-word chunks that hold decoded words.
//
// Only the program's own words (from the first program word up to the
// process area) are cached. The predefined globals below them are looked up
// on every visit; code beyond them (a process block, a memory block, past
// the end) runs in the plain loop, which hands back when a jump, call or
// return comes back to the program's words.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace kemdx::vm {

// The longest sequence one handler runs, in words: x = x' + (y op k) (four
// pushes, two operations and ASSIGNDROP).
inline constexpr int code_max_span = 11;
inline constexpr int code_chunk_words = 64;

struct CodeCache {
    // One entry per word from 0 up to hi + code_pad_words: the address of the
    // word's handler. Words not chosen yet hold the decoding entry point;
    // the pad after hi holds the exit to the plain loop, so code that runs
    // off the end of the program's words goes on there. The decoded loop
    // never dispatches through an address at or above hi: a jump, call or
    // return that leads there also goes on in the plain loop.
    void** handler = nullptr;
    std::uint32_t entries = 0;
    const std::int32_t* mem = nullptr;  // the mem the entries describe
    std::uint32_t mem_words = 0;        // and its size
    std::int32_t lo = 0, hi = 0;        // cached words: [lo, hi)
    void* decode_entry = nullptr;       // set by the loop when it fills the entries
    bool filled = false;
    std::vector<std::int32_t> shadow;   // mem[lo, hi) as last seen by the cache
    std::vector<std::uint8_t> chunk_seen;      // chunk holds decoded words
    std::vector<std::uint32_t> chunks;         // those chunks, in the order first seen
    // Entries whose handler also relies on words outside its own span (the
    // end of a FOR runs the test at its jump's target, a CALLP the start of
    // what it calls): all of them are dropped whenever a decoded word changes.
    std::vector<std::uint32_t> linked;
    bool check_due = false;  // something outside the interpreter may have written mem
    // Runs the plain interpreter instead (each instruction looked up as it
    // runs): the reference the decoded loop is tested against.
    bool plain = false;
};

extern CodeCache code_cache;

// True when runtime function n writes no word of mem at an address the
// program gives it (only its own fixed globals, process blocks, temporaries
// or nothing): decoded code need not be compared after it. Every function
// that keeps the scheduling order qualifies; a function not listed is
// followed by code_check.
extern const std::array<bool, 256> function_keeps_code;

// Frees the entries; the next run starts with nothing decoded.
void reset_code_cache();
// Sizes the entries to mem and the cached range to the program's area.
void ensure_code_cache();
// Words [pc, pc + span) were decoded into a handler at pc.
void code_decoded(std::uint32_t pc, int span);
// The handler at pc also relies on words [w, w + span): they become decoded
// words, and any change to a decoded word drops pc's choice with the others
// of its kind.
void code_linked(std::uint32_t pc, std::uint32_t w, int span);
// Word a, which carries the code flag, was written by an instruction.
void code_written(std::uint32_t a);
// Drops the decoded choices that depend on words changed since they were
// decoded by something that does not report its stores.
void code_check();

}  // namespace kemdx::vm
