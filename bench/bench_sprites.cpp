// Sprite drawing speed: sprites per second and destination bytes per second for
// 32 x 32 and 128 x 128 graphics, unscaled, translucent, scaled and rotated,
// into 320 x 200 and 640 x 480 screens. Each case also times memcpy of the same
// rows to the same places in the same run and reports the ratio (vs_memcpy),
// so the figure does not depend on the machine. Frame1000 composes a 640 x 480
// frame: background restore plus 1000 moving 32 x 32 sprites.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "library/library.h"
#include "platform/platform.h"
#include "render2d/render2d.h"

namespace R = kemdx::render2d;
namespace lib = kemdx::library;

namespace {

// Processor time of this thread: the machine may be busy with other work.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

enum Kind { unscaled, translucent, scaled, rotated };

struct Scene {
    int sw, sh, gw, gh;
    std::vector<std::uint8_t> screen, pixels;
    std::vector<std::pair<int, int>> spots;  // top-left corners that keep the sprite inside
    Scene(int sw_, int sh_, int g) : sw(sw_), sh(sh_), gw(g), gh(g), screen(sw_ * sh_, 17), pixels(g * g) {
        std::mt19937 rng(7);
        for (auto& p : pixels) p = static_cast<std::uint8_t>(rng() % 10 == 0 ? 0 : 1 + rng() % 255);
        for (int i = 0; i < 64; i++)
            spots.emplace_back(static_cast<int>(rng() % (sw - g + 1)), static_cast<int>(rng() % (sh - g + 1)));
        for (int s = 0; s < 256; s++)
            for (int d = 0; d < 256; d++)
                kemdx::platform::ghost()[s * 256 + d] = static_cast<std::uint8_t>(s == 0 ? d : (s + d) / 2);
        R::ren.c.copia = screen.data();
        R::ren.c.vga_an = sw;
        R::ren.c.vga_al = sh;
        R::ren.c.clipx0 = R::ren.c.clipy0 = 0;
        R::ren.c.clipx1 = sw;
        R::ren.c.clipy1 = sh;
    }
    // The same rows copied plainly: bytes per second of memcpy, the best of
    // several short runs so that a busy machine does not lower the reference.
    double memcpy_rate(std::int64_t bytes_per_sprite) {
        double best = 0;
        for (int run = 0; run < 5; run++) {
            std::int64_t n = 0;
            const double t0 = cpu_seconds();
            double secs = 0;
            do {
                for (int k = 0; k < 64; k++, n++) {
                    auto [x, y] = spots[static_cast<std::size_t>(k)];
                    for (int j = 0; j < gh; j++) std::memcpy(&screen[(y + j) * sw + x], &pixels[j * gw], gw);
                    benchmark::ClobberMemory();
                }
                secs = cpu_seconds() - t0;
            } while (secs < 0.02);
            best = std::max(best, static_cast<double>(n) * static_cast<double>(bytes_per_sprite) / secs);
        }
        return best;
    }
};

void BM_Sprites(benchmark::State& state) {
    const Kind kind = static_cast<Kind>(state.range(0));
    const int g = static_cast<int>(state.range(1)), sw = static_cast<int>(state.range(2));
    Scene s(sw, sw == 320 ? 200 : 480, g);
    const int size = kind == scaled ? 150 : 100;
    // Bytes written per sprite: the area it covers.
    const std::int64_t bytes = kind == scaled ? static_cast<std::int64_t>(g * size / 100) * (g * size / 100)
                                              : static_cast<std::int64_t>(g) * g;
    const double base = s.memcpy_rate(static_cast<std::int64_t>(g) * g);
    std::size_t k = 0;
    const double t0 = cpu_seconds();
    for (auto _ : state) {
        auto [x, y] = s.spots[k++ & 63];
        switch (kind) {
        case unscaled: R::sp_normal(s.pixels.data(), x, y, g, g, static_cast<int>(k & 1)); break;
        case translucent: R::sp_normal(s.pixels.data(), x, y, g, g, 4); break;
        case scaled: R::sp_escalado(s.pixels.data(), x, y, g, g, g / 2, g / 2, size, 0); break;
        case rotated:
            R::sp_rotado(s.pixels.data(), x + g / 2, y + g / 2, g, g, g / 2, g / 2, 30000 + static_cast<int>(k & 7) * 1000,
                         100, 0);
            break;
        }
        benchmark::ClobberMemory();
    }
    const double secs = cpu_seconds() - t0;
    const double rate = static_cast<double>(state.iterations()) * static_cast<double>(bytes) / secs;
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["vs_memcpy"] = rate / base;
    state.counters["ns_per_px"] = secs * 1e9 / (static_cast<double>(state.iterations()) * static_cast<double>(bytes));
    static const char* names[] = {"unscaled", "translucent", "scaled150", "rotated"};
    state.SetLabel(std::string(names[kind]) + " " + std::to_string(g) + "px into " + std::to_string(sw));
}

void sprite_args(benchmark::internal::Benchmark* b) {
    for (int kind : {unscaled, translucent, scaled, rotated})
        for (int g : {32, 128})
            for (int sw : {320, 640}) b->Args({kind, g, sw});
}
BENCHMARK(BM_Sprites)->Apply(sprite_args);

// memcpy of the sprite rows, the reference the ratios are taken against.
void BM_MemcpyRows(benchmark::State& state) {
    const int g = static_cast<int>(state.range(0));
    Scene s(640, 480, g);
    std::size_t k = 0;
    for (auto _ : state) {
        auto [x, y] = s.spots[k++ & 63];
        for (int j = 0; j < g; j++) std::memcpy(&s.screen[(y + j) * 640 + x], &s.pixels[j * g], g);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * g * g);
}
BENCHMARK(BM_MemcpyRows)->Arg(32)->Arg(128);

// One 640 x 480 frame: the background copied back, then 1000 sprites of 32 x 32
// (some cut by the screen edges, some mirrored) drawn through put_sprite as
// the frame draws processes, each a little further along every frame.
void BM_Frame1000(benchmark::State& state) {
    lib::reset();
    Scene s(640, 480, 32);
    std::vector<std::uint8_t> background(640 * 480, 3);
    std::uint8_t* rec = lib::new_map_block(32, 32, 16, 16);
    std::memcpy(lib::graphic_of(rec).pixels, s.pixels.data(), s.pixels.size());
    const int code = lib::add_map(rec);
    std::mt19937 rng(11);
    struct Mover {
        int x, y, dx, dy, flags;
    };
    std::vector<Mover> movers(1000);
    for (auto& m : movers)
        m = {static_cast<int>(rng() % 680) - 20, static_cast<int>(rng() % 520) - 20, static_cast<int>(rng() % 7) - 3,
             static_cast<int>(rng() % 7) - 3, static_cast<int>(rng() % 4)};
    for (auto _ : state) {
        std::memcpy(s.screen.data(), background.data(), background.size());
        for (auto& m : movers) {
            m.x = (m.x + m.dx + 700) % 700 - 30;
            m.y = (m.y + m.dy + 540) % 540 - 30;
            R::put_sprite(0, code, m.x, m.y, 0, 100, m.flags, -1, s.screen.data(), 640, 480);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    lib::reset();
}
BENCHMARK(BM_Frame1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
