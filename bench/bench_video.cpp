// The two costs of the video layer that grow with the screen and the palette:
// turning the 8-bit frame into the 32-bit picture the window shows (once per
// frame), measured against a plain copy of that 32-bit picture, and building
// the transparency table (once per palette change).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace P = kemdx::platform;

namespace {

constexpr int W = 640, H = 480;

std::vector<std::uint8_t> frame() {
    std::vector<std::uint8_t> f(W * H);
    std::uint32_t s = 1;
    for (auto& b : f) b = static_cast<std::uint8_t>((s = s * 1664525u + 1013904223u) >> 24);
    return f;
}

void BM_ConvertFrame640x480(benchmark::State& st) {
    auto src = frame();
    std::vector<std::uint32_t> dst(W * H), pal(256);
    for (int k = 0; k < 256; k++) pal[k] = 0xFF000000u | static_cast<std::uint32_t>(k * 0x010203);
    for (auto _ : st) {
        P::convert_frame(src.data(), W, H, pal.data(), dst.data(), W);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * W * H * 4);
}
BENCHMARK(BM_ConvertFrame640x480);

void BM_Memcpy32bit640x480(benchmark::State& st) {
    std::vector<std::uint32_t> src(W * H, 0x01020304u), dst(W * H);
    for (auto _ : st) {
        std::memcpy(dst.data(), src.data(), W * H * 4);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * W * H * 4);
}
BENCHMARK(BM_Memcpy32bit640x480);

void BM_CrearGhostFullPalette(benchmark::State& st) {
    P::plat = P::Platform{};
    std::memcpy(P::plat.paleta, P::system_dac, 768);
    for (auto _ : st) {
        P::plat.paleta[767] ^= 1;  // a new palette each time: the last table is kept
        P::init_ghost();
        P::crear_ghost();
        benchmark::DoNotOptimize(P::ghost());
    }
}
BENCHMARK(BM_CrearGhostFullPalette)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
