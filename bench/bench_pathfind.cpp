// Path finding on a full 254 x 254 map, worst cases: an open field crossed
// corner to corner, a serpentine corridor through every row (the longest route
// a map can hold, about 32000 cells) and a destination walled in so that the
// whole map is searched in vain. Each runs in both open-list orders (argument:
// 0 by estimate, 1 by cost) with cells of 16 units. The search arrays are made
// by a first call before timing, as in a running game.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pathfind/pathfind.h"

namespace pf = kemdx::pathfind;

namespace {

constexpr int side = 254, tile = 16, half = tile / 2;

struct Scene {
    std::vector<std::uint8_t> px = std::vector<std::uint8_t>(side * side, 0);
    int sx = 0, sy = 0, tx = 0, ty = 0;  // start and destination cells
    std::uint8_t& at(int x, int y) { return px[y * side + x]; }
};

Scene open_field() {
    Scene s;
    s.tx = s.ty = side - 1;
    return s;
}

Scene serpentine() {
    Scene s;
    for (int y = 1; y < side; y += 2)
        for (int x = 0; x < side; x++) s.at(x, y) = 1;
    for (int k = 0; 2 * k + 1 < side - 1; k++) s.at(k % 2 == 0 ? side - 1 : 0, 2 * k + 1) = 0;
    s.tx = side - 1;
    s.ty = side - 2;
    return s;
}

Scene walled_in() {
    Scene s;
    // A ring around the destination cell near the far corner.
    for (int d = -1; d <= 1; d++) {
        s.at(side - 3 + d, side - 4) = 1;
        s.at(side - 3 + d, side - 2) = 1;
        s.at(side - 4, side - 3 + d) = 1;
        s.at(side - 2, side - 3 + d) = 1;
    }
    s.tx = s.ty = side - 3;
    return s;
}

void run(benchmark::State& state, Scene s) {
    const int mode = static_cast<int>(state.range(0));
    pf::reset();
    pf::Map map{side, side, s.px.data()};
    std::vector<std::int32_t> out(2048);
    auto once = [&] {
        return pf::find(mode, map, tile, s.sx * tile + half, s.sy * tile + half, s.tx * tile + half,
                        s.ty * tile + half, out.data(), static_cast<std::int32_t>(out.size()));
    };
    std::int32_t n = once();  // allocates the search arrays
    for (auto _ : state) {
        n = once();
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["waypoints"] = n;
    state.counters["allocations"] = pf::pf.allocations;
}

void OpenField(benchmark::State& st) { run(st, open_field()); }
void Serpentine(benchmark::State& st) { run(st, serpentine()); }
void NoRoute(benchmark::State& st) { run(st, walled_in()); }

}  // namespace

BENCHMARK(OpenField)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(Serpentine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(NoRoute)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
