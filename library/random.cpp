// The random generator (a pool of 127 bytes stirred by a running index), its
// seeding, `rand`, and the sorting and shuffling of tables of records.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "library/common.h"
#include "library/memory_blocks.h"
#include "library/runtime_lib.h"
#include "vm/strings.h"

namespace kemdx::library {

using vm::args;
using vm::result;
using vm::vm;

Random rng;

namespace {

constexpr int seeding_steps = 2048;  // steps run after filling the pool, to mix it

}  // namespace

void reset_random() { rng = Random{}; }

void init_rnd(std::int32_t s) {
    // Every word of the pool holds s, lowest byte first.
    for (int i = 0; i < seed_bytes; i++) rng.seed[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(s) >> (8 * (i & 3)));
    for (int i = 0; i < seeding_steps; i++) rnd();
}

std::int32_t rnd() {
    std::uint8_t* seed = rng.seed;
    const int p = seed[seed_index];
    // Right after seeding with a negative value the index byte is 128..255; the
    // pool is read at that index within its own 128 bytes.
    int q = (p + seed[p & 0x7F]) & 0x7F;
    if (q == seed_index) q = 0;
    seed[seed_index] = static_cast<std::uint8_t>(q);
    const int v = p + seed[q] + 1;
    seed[q] = static_cast<std::uint8_t>(v);
    return v;
}

std::int32_t kemrandom(std::int32_t a, std::int32_t b) {
    if (a > b) std::swap(a, b);
    const std::int32_t r1 = rnd(), r2 = rnd(), r3 = rnd(), r4 = rnd();
    const std::int64_t n = static_cast<std::int64_t>(r1 & 0x7F) << 24 | (r2 & 0xFF) << 16 | (r3 & 0xFF) << 8 | (r4 & 0xFF);
    if (a < -2147483640 && b > 2147483640) return static_cast<std::int32_t>(n);  // nearly every integer
    // The range wraps as a 32-bit number: ranges wider than 2^31 only reach
    // their lower part, but the result always lies from a to b.
    const auto range = static_cast<std::int32_t>(static_cast<std::uint32_t>(b) - static_cast<std::uint32_t>(a) + 1u);
    return static_cast<std::int32_t>(n % range + a);
}

void sort_records(std::int32_t table, std::int32_t size, std::int32_t count, std::int32_t key_offset,
                  std::int32_t key_type, std::int32_t order) {
    const bool shuffle = order >= 2;
    if (shuffle)
        for (std::uint8_t& x : rng.xlat_rnd) x = static_cast<std::uint8_t>(rnd());
    if (count < 2) return;
    std::int32_t* base = &vm.mem[table];
    auto key = [&](std::int32_t i) { return base[static_cast<std::int64_t>(i) * size + key_offset]; };
    std::vector<std::int32_t> idx(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; i++) idx[static_cast<std::size_t>(i)] = i;

    if (shuffle) {
        const std::uint8_t* x = rng.xlat_rnd;
        std::vector<std::uint8_t> h(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; i++) {
            auto k = static_cast<std::uint32_t>(key(i));
            h[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x[k & 0xFF] ^ (x[k >> 8 & 0xFF] >> 1) ^
                                                                       (x[k >> 16 & 0xFF] >> 2) ^ (x[k >> 24] >> 3));
        }
        std::stable_sort(idx.begin(), idx.end(), [&](std::int32_t a, std::int32_t b) { return h[a] < h[b]; });
    } else if (key_type == 0) {
        // Compared directly: a difference of keys more than 2^31 apart would wrap.
        if (order == 0)
            std::stable_sort(idx.begin(), idx.end(), [&](std::int32_t a, std::int32_t b) { return key(a) < key(b); });
        else
            std::stable_sort(idx.begin(), idx.end(), [&](std::int32_t a, std::int32_t b) { return key(a) > key(b); });
    } else {
        // Each key's text once (stopping the player if one has no terminator in mem).
        std::vector<std::string_view> text(static_cast<std::size_t>(count));
        std::vector<std::array<char, 2>> chars(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; i++) {
            const std::int64_t at = static_cast<std::int64_t>(table) + static_cast<std::int64_t>(i) * size + key_offset;
            char* buf = chars[static_cast<std::size_t>(i)].data();
            std::size_t len;
            const char* s;
            if (key_type == 1) {
                // The text lies in the record itself: an address even below 256.
                const char* p = reinterpret_cast<const char*>(vm.memb) + 4 * at;
                const void* z = std::memchr(p, 0, static_cast<std::size_t>(vm.mem_words - at) * 4);
                if (!z) vm::fault("sort key without terminator at", at);
                s = p;
                len = static_cast<std::size_t>(static_cast<const char*>(z) - p);
            } else {
                const std::int32_t v = vm.mem[at];
                s = vm::str_read(v, buf, &len);
                if (v == 0) len = 0;
            }
            text[static_cast<std::size_t>(i)] = {s, len};
        }
        // string_view compares bytes as unsigned, like strcmp.
        if (order == 0)
            std::stable_sort(idx.begin(), idx.end(), [&](std::int32_t a, std::int32_t b) { return text[a] < text[b]; });
        else
            std::stable_sort(idx.begin(), idx.end(), [&](std::int32_t a, std::int32_t b) { return text[a] > text[b]; });
    }

    const std::size_t rec = static_cast<std::size_t>(size);
    std::vector<std::int32_t> copy(base, base + rec * static_cast<std::size_t>(count));
    for (std::size_t j = 0; j < idx.size(); j++)
        std::memcpy(base + j * rec, copy.data() + static_cast<std::size_t>(idx[j]) * rec, rec * 4);
}

void fn_rand() {
    const std::int32_t* a = args(2);
    result(2, kemrandom(a[0], a[1]));
}

void fn_rand_seed() {
    const std::int32_t s = args(1)[0];
    init_rnd(s);
    result(1, s);
}

void fn_sort() {
    const std::int32_t* a = args(6);
    const std::int32_t table = a[0], size = a[1], count = a[2], offset = a[3], type = a[4], order = a[5];
    // Orders below 0, and unknown key types unless shuffling, leave the table as it is.
    if (order < 0 || (order < 2 && (type < 0 || type > 2))) return result(6, table);
    if (count < 0 || (count > 0 && (size < 1 || offset < 0 || offset >= size ||
                                    !capar(table, static_cast<std::int64_t>(size) * count))))
        vm::fault("sort table outside mem, or a bad count, size or key offset, at", table);
    sort_records(table, size, count, offset, type, order);
    credit_load_time();
    result(6, table);
}

}  // namespace kemdx::library
