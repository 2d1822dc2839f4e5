#include "vm/run_order.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "vm/code_cache.h"
#include "vm/functions.h"
#include "vm/store_watch.h"

namespace kemdx::vm {

RunOrder run_order;
StoreWatch store_watch;

namespace L = mm::loc;

namespace {

// The words whose change can change a pick.
constexpr int order_words[] = {L::status, L::executed, L::priority};

// Key of block p at priority prio (> INT32_MIN): smaller keys run first, so
// the higher priority comes first and, among equals, the lower block.
std::uint64_t key(std::int32_t prio, std::int32_t p) {
    const std::uint64_t rank = static_cast<std::uint64_t>(static_cast<std::int64_t>(INT32_MAX) - prio);
    return rank << 32 | static_cast<std::uint32_t>(p);
}
std::int32_t key_block(std::uint64_t k) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(k)); }
std::int32_t key_priority(std::uint64_t k) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(INT32_MAX) - static_cast<std::int64_t>(k >> 32));
}

void heap_push(RunOrder& o, std::uint64_t k) {
    o.heap.push_back(k);
    std::push_heap(o.heap.begin(), o.heap.end(), std::greater<>());
}

// Every block that qualifies now, in order.
void sort_candidates(RunOrder& o) {
    const std::int32_t* mem = vm.mem;
    o.sorted.clear();
    o.heap.clear();
    o.next = 0;
    o.dirty_count = 0;
    o.stale = false;
    bool in_order = true;
    std::uint64_t last = 0;
    for (std::int32_t p = vm.id_start; p <= vm.id_end; p += vm.iloc_len) {
        const std::int32_t* b = mem + p;
        if (b[L::status] != mm::st_alive || b[L::executed] != 0 || b[L::priority] == INT32_MIN) continue;
        const std::uint64_t k = key(b[L::priority], p);
        in_order = in_order && k > last;
        last = k;
        o.sorted.push_back(k);
    }
    if (!in_order) std::sort(o.sorted.begin(), o.sorted.end());
}

// The blocks noted since the last pick, entered with what they hold now.
void take_noted(RunOrder& o) {
    const std::int32_t* mem = vm.mem;
    for (int i = 0; i < o.dirty_count; i++) {
        const std::int32_t w = o.dirty[i];
        if (w < vm.id_start) continue;  // the root block never runs
        const std::int32_t p = vm.id_start + (w - vm.id_start) / vm.iloc_len * vm.iloc_len;
        if (p > vm.id_end) continue;  // outside the scan; it re-enters only by creation
        const std::int32_t* b = mem + p;
        if (b[L::status] == mm::st_alive && b[L::executed] == 0 && b[L::priority] != INT32_MIN)
            heap_push(o, key(b[L::priority], p));
    }
    o.dirty_count = 0;
}

// Flags the order words and the first word of every block that may ever exist.
void watch_process_area(RunOrder& o) {
    StoreWatch& w = store_watch;
    // The code flags (on the program's own words, below the process area)
    // stay with the decoded code.
    const std::size_t keep = std::min<std::size_t>(std::max(code_cache.hi, 0), w.flags.size());
    std::uint8_t* f = w.flags.data();
    for (std::size_t i = 0; i < keep; i++) f[i] &= watch_code;
    // memset, not a loop: in instrumented builds a loop pays a check per byte
    // over the whole of mem, for every program a fuzzer runs.
    std::memset(f + keep, 0, w.flags.size() - keep);
    o.id_start = vm.id_start;
    o.iloc_len = vm.iloc_len;
    o.imem_max = vm.imem_max;
    o.mem_words = vm.mem_words;
    o.area_end = vm.id_start;
    w.flags[vm.id_init] |= watch_block_start;  // the root: the orphans' father
    for (std::int64_t p = vm.id_start; p <= static_cast<std::int64_t>(vm.imem_max) - vm.iloc_len; p += vm.iloc_len) {
        w.flags[p] |= watch_block_start;
        for (int off : order_words) w.flags[p + off] |= watch_order_word;
        o.area_end = static_cast<std::int32_t>(p + vm.iloc_len);
    }
}

}  // namespace

void ensure_store_watch() {
    StoreWatch& w = store_watch;
    if (w.words >= vm.mem_words && w.data) return;
    w.flags.resize(static_cast<std::size_t>(vm.mem_words) + 1, 0);
    w.data = w.flags.data();
    w.words = vm.mem_words;
    run_order.iloc_len = 0;  // the layout is set again
}

void watched_store(std::uint32_t a) {
    if (store_watch.data[a] & watch_code) code_written(a);
    const RunOrder& o = run_order;
    if (a >= static_cast<std::uint32_t>(o.id_start) && a < static_cast<std::uint32_t>(o.area_end)) {
        const std::uint32_t rel = a - static_cast<std::uint32_t>(o.id_start);
        order_changed(static_cast<std::int32_t>(a - rel % static_cast<std::uint32_t>(o.iloc_len)));
    }
}

void watched_range(std::int64_t a, std::int64_t n) {
    const CodeCache& c = code_cache;
    if (n > 0 && a < c.hi && a + n > c.lo && c.filled) {
        const std::int64_t to = std::min<std::int64_t>(a + n, c.hi);
        for (std::int64_t w = std::max<std::int64_t>(a, c.lo); w < to; w++)
            if (store_watch.data[w] & watch_code) code_written(static_cast<std::uint32_t>(w));
    }
    const RunOrder& o = run_order;
    if (n <= 0 || o.iloc_len <= 0) return;
    std::int64_t lo = std::max<std::int64_t>(a, o.id_start), hi = std::min<std::int64_t>(a + n, o.area_end);
    if (lo >= hi) return;
    const std::int64_t first = o.id_start + (lo - o.id_start) / o.iloc_len * o.iloc_len;
    if ((hi - first) / o.iloc_len >= order_dirty_capacity) {
        order_stale();
        return;
    }
    for (std::int64_t p = first; p < hi; p += o.iloc_len)
        for (int off : order_words)
            if (p + off >= lo && p + off < hi) {
                order_changed(static_cast<std::int32_t>(p));
                break;
            }
}

bool prepare_run_order() {
    ensure_store_watch();
    RunOrder& o = run_order;
    o.stale = true;
    o.resorts = 0;
    o.resort_limit = -1;
    if (vm.iloc_len <= L::priority || vm.id_start - vm.id_init != vm.iloc_len || vm.id_init <= 0) return false;
    if (o.id_start != vm.id_start || o.iloc_len != vm.iloc_len || o.imem_max != vm.imem_max ||
        o.mem_words != vm.mem_words)
        watch_process_area(o);
    return true;
}

void order_ran(std::int32_t p) {
    RunOrder& o = run_order;
    const std::int32_t* b = vm.mem + p;
    if (!o.stale && b[L::status] == mm::st_alive && b[L::executed] == 0 && b[L::priority] != INT32_MIN)
        heap_push(o, key(b[L::priority], p));
}

std::int32_t pick_ordered() {
    RunOrder& o = run_order;
    if (o.stale) {
        const bool first = o.resort_limit < 0;  // the frame's first sort
        if (!first) o.resorts++;
        sort_candidates(o);
        if (first) o.resort_limit = std::max<int>(4, static_cast<int>(o.sorted.size() / 16));
    } else if (o.dirty_count)
        take_noted(o);
    const std::int32_t* mem = vm.mem;
    for (;;) {
        std::uint64_t k;
        const bool have_sorted = o.next < o.sorted.size();
        if (have_sorted && (o.heap.empty() || o.sorted[o.next] < o.heap.front())) {
            k = o.sorted[o.next++];
        } else if (!o.heap.empty()) {
            std::pop_heap(o.heap.begin(), o.heap.end(), std::greater<>());
            k = o.heap.back();
            o.heap.pop_back();
        } else {
            vm.ide = 0;
            vm.max = INT32_MIN;
            return 0;
        }
        const std::int32_t p = key_block(k);
        if (p < vm.id_start || p > vm.id_end) continue;
        const std::int32_t* b = mem + p;
        if (b[L::status] != mm::st_alive || b[L::executed] != 0) continue;
        const std::int32_t prio = b[L::priority];
        if (prio != key_priority(k)) {
            // Changed without notice (every writer notes it; this keeps the
            // pick right even if one did not).
            if (prio != INT32_MIN) heap_push(o, key(prio, p));
            continue;
        }
        vm.ide = p;
        vm.max = prio;
        return p;
    }
}

std::int32_t pick_scan() {
    const std::int32_t step = vm.iloc_len;
    vm.ide = 0;
    vm.max = INT32_MIN;
    std::int32_t start = vm.id_old;
    if (start < vm.id_start || start > vm.id_end) start = vm.id_start;
    std::int32_t p = start;
    do {
        const std::int32_t* b = &vm.mem[p];
        if (b[L::status] == mm::st_alive && b[L::executed] == 0 && b[L::priority] > vm.max) {
            vm.ide = p;
            vm.max = b[L::priority];
        }
        p += step;
        if (p > vm.id_end) p = vm.id_start;
    } while (p != start);
    return vm.ide;
}

void reset_run_order() {
    RunOrder& o = run_order;
    o.sorted.clear();
    o.heap.clear();
    o.next = 0;
    o.dirty_count = 0;
    o.stale = true;
    o.reference_scan = false;
    o.trace = nullptr;
}

// Runtime functions that write no status, executed or priority word: they
// compute, draw, play, or touch only the calling process's own scan and
// position words and fixed globals (signal notes the blocks it changes;
// let_me_alone only kills). A function that may write program memory at an
// address the program gives it must not be listed: after any function not
// listed the order is sorted again.
const std::array<bool, 256> function_keeps_order = [] {
    std::array<bool, 256> t{};
    for (int n : {f_signal, f_key, f_out_region, f_graphic_info, f_collision, f_get_id, f_get_distx,
                  f_get_disty, f_get_angle, f_get_dist, f_write, f_write_int, f_delete_text, f_move_text,
                  f_rand, f_xput, f_put, f_map_xput, f_map_put, f_put_pixel, f_get_pixel,
                  f_map_put_pixel, f_map_get_pixel, f_sound, f_stop_sound, f_change_sound, f_fget_dist,
                  f_fget_angle, f_advance, f_abs, f_sqrt, f_pow, f_near_angle, f_let_me_alone,
                  f_get_joy_button, f_get_joy_position, f_x_advance, f_strlen, f_strcmp,
                  f_is_playing_sound, f_sin, f_cos, f_tan, f_asin, f_acos, f_atan, f_atan2, f_draw,
                  f_delete_draw, f_move_draw, f_find_color, f_fade, f_fade_on, f_fade_off, f_rand_seed,
                  f_set_fps, f_define_region, f_char, f_strchr, f_strstr})
        t[n] = true;
    return t;
}();

}  // namespace kemdx::vm
