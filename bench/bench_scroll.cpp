// Scroll and mode-7 speed. Parallax640: a 640 x 480 two-plane window over a
// 2048 x 1536 level and a 1024 x 768 background, moving diagonally 4 pixels a
// frame (the moves, the run upkeep and the composition); goal 0.3 ms a frame.
// Mode7Floor640: a full 640 x 480 floor over a 1024 x 1024 map at a turning
// angle; goal 0.5 ns a pixel, reported beside memcpy of the same bytes timed
// in the same run.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "library/library.h"
#include "platform/platform.h"
#include "render2d/render2d.h"
#include "render2d/scroll.h"
#include "vm/vm.h"

namespace R = kemdx::render2d;
namespace lib = kemdx::library;
namespace mm = kemdx::mm;
using kemdx::platform::plat;
using kemdx::vm::vm;

namespace {

constexpr int W = 640, H = 480;

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Best rate of memcpy over `bytes` bytes, seconds per byte.
double memcpy_seconds_per_byte(std::size_t bytes) {
    std::vector<std::uint8_t> a(bytes, 1), b(bytes, 2);
    double best = 1e9;
    for (int run = 0; run < 5; run++) {
        std::int64_t n = 0;
        const double t0 = cpu_seconds();
        double secs = 0;
        do {
            std::memcpy(b.data(), a.data(), bytes);
            benchmark::ClobberMemory();
            n++;
            secs = cpu_seconds() - t0;
        } while (secs < 0.02);
        best = std::min(best, secs / (static_cast<double>(n) * static_cast<double>(bytes)));
    }
    return best;
}

struct World {
    std::vector<std::int32_t> words;
    World() : words(4000 + mm::above_words, 0) {
        kemdx::vm::reset();
        kemdx::vm::attach_mem(words.data(), 4000);
        vm.ignore_errors = 1;
        vm.iloc_len = mm::loc::count;
        vm.id_init = vm.id_start = 2001;
        vm.id_end = 2001 - vm.iloc_len;
        lib::reset();
        plat = kemdx::platform::Platform{};
        plat.vga_an = W;
        plat.vga_al = H;
        plat.copia.assign(W * H, 0);
        R::reset();
    }
    static int map(int w, int h, const std::vector<std::uint8_t>& px) {
        std::uint8_t* rec = lib::new_map_block(w, h, 0, 0);
        std::memcpy(lib::graphic_of(rec).pixels, px.data(), px.size());
        return lib::add_map(rec);
    }
};

void call(void (*fn)(), std::vector<std::int32_t> a) {
    vm.sp = 0;
    for (std::int32_t v : a) vm.pila[++vm.sp] = v;
    fn();
}

void BM_Parallax640(benchmark::State& state) {
    World world;
    std::mt19937 rng(3);
    // Level art: platforms and walls, a few runs a row, some rows empty.
    const int fw = 2048, fh = 1536, bw = 1024, bh = 768;
    std::vector<std::uint8_t> level(static_cast<std::size_t>(fw) * fh, 0), back(static_cast<std::size_t>(bw) * bh);
    for (int k = 0; k < 6000; k++) {
        const int x = static_cast<int>(rng() % fw), y = static_cast<int>(rng() % fh);
        const int w = 8 + static_cast<int>(rng() % 120), h = 4 + static_cast<int>(rng() % 40);
        const std::uint8_t c = static_cast<std::uint8_t>(1 + rng() % 255);
        for (int j = y; j < std::min(fh, y + h); j++)
            std::memset(&level[static_cast<std::size_t>(j) * fw + x], c, static_cast<std::size_t>(std::min(w, fw - x)));
    }
    for (auto& b : back) b = static_cast<std::uint8_t>(1 + rng() % 255);
    const int fg = World::map(fw, fh, level), bg = World::map(bw, bh, back);
    call(R::fn_start_scroll, {0, 0, fg, bg, 0, 15});
    std::int32_t* rec = &vm.mem[mm::scroll];
    rec[2] = 200;
    rec[4] = rec[5] = -1;
    const double t0 = cpu_seconds();
    for (auto _ : state) {
        rec[6] += 4, rec[7] += 4, rec[8] += 2, rec[9] += 2;
        R::draw_scroll(0);
        benchmark::ClobberMemory();
    }
    state.counters["ms_per_frame"] = (cpu_seconds() - t0) * 1e3 / static_cast<double>(state.iterations());
    lib::reset();
}
BENCHMARK(BM_Parallax640)->Unit(benchmark::kMicrosecond);

void BM_Mode7Floor640(benchmark::State& state) {
    World world;
    std::mt19937 rng(5);
    std::vector<std::uint8_t> px(1024 * 1024);
    for (auto& b : px) b = static_cast<std::uint8_t>(1 + rng() % 255);
    const int floor = World::map(1024, 1024, px);
    call(R::fn_start_mode7, {0, 0, floor, 0, 0, 0});
    std::int32_t* rec = &vm.mem[mm::m7];
    rec[4] = 0;      // horizon at the top: every row is floor
    rec[5] = 256;
    rec[6] = 7;
    const double memcpy_spb = memcpy_seconds_per_byte(static_cast<std::size_t>(W) * H);
    int a = 0;
    const double t0 = cpu_seconds();
    for (auto _ : state) {
        // The eye in the middle of the map, turning: most of the view is map.
        R::pinta_modo7(0, 512 << 16, 32 * 16384, -(512 << 16), a);
        a = (a + 7) & 4095;
        benchmark::ClobberMemory();
    }
    const double secs = cpu_seconds() - t0;
    const double ns_px = secs * 1e9 / (static_cast<double>(state.iterations()) * W * H);
    state.counters["ns_per_px"] = ns_px;
    state.counters["memcpy_ns_per_px"] = memcpy_spb * 1e9;
    state.counters["vs_memcpy"] = ns_px / (memcpy_spb * 1e9);
    lib::reset();
}
BENCHMARK(BM_Mode7Floor640)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
