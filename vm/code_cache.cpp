#include "vm/code_cache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vm/functions.h"
#include "vm/run_order.h"
#include "vm/store_watch.h"
#include "vm/vm.h"

namespace kemdx::vm {

CodeCache code_cache;

const std::array<bool, 256> function_keeps_code = [] {
    std::array<bool, 256> t = function_keeps_order;
    // Called every frame by many games: itoa writes one of the temporary
    // strings, move_scroll and refresh_scroll the scroll globals.
    for (int n : {f_itoa, f_move_scroll, f_refresh_scroll, f_exit, f_ignore_error, f_memory_free, f_disk_free,
                  f_is_playing_song, f_is_playing_cd, f_get_song_pos, f_get_song_line})
        t[n] = true;
    return t;
}();

void reset_code_cache() {
    CodeCache& c = code_cache;
    // Code flags are only ever set on cached words.
    if (c.handler && store_watch.data) {
        const std::size_t end = std::min<std::size_t>(static_cast<std::size_t>(c.hi), store_watch.flags.size());
        std::uint8_t* f = store_watch.flags.data();
        for (std::size_t w = static_cast<std::size_t>(c.lo); w < end; w++) f[w] &= static_cast<std::uint8_t>(~watch_code);
    }
    std::free(static_cast<void*>(c.handler));
    const bool plain = c.plain;  // a mode chosen by whoever runs the player, not state
    c = CodeCache{};
    c.plain = plain;
}

void ensure_code_cache() {
    CodeCache& c = code_cache;
    // The program's own words: below them lie the predefined globals, which
    // the player writes between frames; from the root block up, process
    // blocks, the areas above them and memory blocks, which it writes too.
    const std::int64_t top = std::min<std::int64_t>(vm.id_init, vm.mem_words);
    const std::int32_t hi = top > mm::first_program_word ? static_cast<std::int32_t>(top) : mm::first_program_word;
    if (c.handler && c.mem == vm.mem && c.mem_words == vm.mem_words && c.hi == hi) return;
    reset_code_cache();
    const std::uint32_t entries = static_cast<std::uint32_t>(hi) + code_pad_words;
    c.handler = static_cast<void**>(std::malloc(entries * sizeof(void*)));
    if (!c.handler) return;  // the plain interpreter runs instead
    c.entries = entries;
    c.mem = vm.mem;
    c.mem_words = vm.mem_words;
    c.lo = mm::first_program_word;
    c.hi = hi;
    c.shadow.assign(static_cast<std::size_t>(c.hi - c.lo), 0);
    c.chunk_seen.assign(static_cast<std::size_t>(c.hi - c.lo + code_chunk_words - 1) / code_chunk_words, 0);
    ensure_store_watch();
}

void code_decoded(std::uint32_t pc, int span) {
    CodeCache& c = code_cache;
    std::uint8_t* flags = store_watch.data;
    for (std::uint32_t w = pc; w < pc + static_cast<std::uint32_t>(span); w++) {
        flags[w] |= watch_code;
        const std::uint32_t rel = w - static_cast<std::uint32_t>(c.lo);
        const std::uint32_t k = rel / code_chunk_words;
        if (!c.chunk_seen[k]) {
            c.chunk_seen[k] = 1;
            c.chunks.push_back(k);
            const std::uint32_t first = k * code_chunk_words;
            const std::uint32_t n = std::min<std::uint32_t>(code_chunk_words, static_cast<std::uint32_t>(c.hi - c.lo) - first);
            std::memcpy(&c.shadow[first], vm.mem + c.lo + first, n * sizeof(std::int32_t));
        }
        c.shadow[rel] = vm.mem[w];
    }
}

void code_linked(std::uint32_t pc, std::uint32_t w, int span) {
    code_decoded(w, span);
    code_cache.linked.push_back(pc);
}

void code_written(std::uint32_t a) {
    CodeCache& c = code_cache;
    const std::uint32_t lo = static_cast<std::uint32_t>(c.lo);
    if (!c.filled || a < lo || a >= static_cast<std::uint32_t>(c.hi)) return;
    // Every handler whose words may include a.
    const std::uint32_t from = a >= lo + code_max_span - 1 ? a - (code_max_span - 1) : lo;
    for (std::uint32_t pc = from; pc <= a; pc++) c.handler[pc] = c.decode_entry;
    c.shadow[a - lo] = vm.mem[a];
    // And every handler that relies on words elsewhere, which may be a: code
    // changes are rare, so all of them go (each is chosen again when it runs).
    for (const std::uint32_t pc : c.linked) c.handler[pc] = c.decode_entry;
    c.linked.clear();
}

void code_check() {
    CodeCache& c = code_cache;
    c.check_due = false;
    if (!c.filled || c.mem != vm.mem) return;
    const std::uint8_t* flags = store_watch.data;
    for (const std::uint32_t k : c.chunks) {
        const std::uint32_t first = k * code_chunk_words;
        const std::uint32_t n = std::min<std::uint32_t>(code_chunk_words, static_cast<std::uint32_t>(c.hi - c.lo) - first);
        const std::int32_t* now = vm.mem + c.lo + first;
        std::int32_t* seen = &c.shadow[first];
        if (std::memcmp(now, seen, n * sizeof(std::int32_t)) == 0) continue;
        for (std::uint32_t i = 0; i < n; i++) {
            if (now[i] == seen[i]) continue;
            const std::uint32_t w = static_cast<std::uint32_t>(c.lo) + first + i;
            if (flags[w] & watch_code)
                code_written(w);
            else
                seen[i] = now[i];
        }
    }
}

}  // namespace kemdx::vm
