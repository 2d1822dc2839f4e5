// The per-block and per-frame costs of sound and animation: the speed effect on
// one 1024-frame stereo block (it runs for every playing channel, about 43
// times a second each) against a memcpy of the block, and one 320 x 200 FLC
// frame decoded from a byte run and from a word delta.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "formats/flic.h"
#include "media/media.h"

namespace F = kemdx::formats;

namespace {

constexpr int block = 1024;

std::vector<std::int16_t> source(std::size_t frames) {
    std::vector<std::int16_t> s(frames * 2);
    std::uint32_t r = 1;
    for (auto& v : s) v = static_cast<std::int16_t>((r = r * 1664525u + 1013904223u) >> 16);
    return s;
}

void BM_SpeedEffectBlock(benchmark::State& st) {
    auto src = source(1 << 20);
    std::vector<std::int16_t> out(block * 2);
    std::int32_t speed = static_cast<std::int32_t>(st.range(0));
    for (auto _ : st) {
        std::int64_t pos = 1000;
        kemdx::media::speed_effect(src.data(), 1 << 20, 2, speed, &pos, out.data(), block);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(st.iterations() * block * 4);
}
BENCHMARK(BM_SpeedEffectBlock)->Arg(128)->Arg(256)->Arg(300)->Arg(512);

void BM_MemcpyBlock(benchmark::State& st) {
    auto src = source(block);
    std::vector<std::int16_t> out(block * 2);
    for (auto _ : st) {
        std::memcpy(out.data(), src.data(), block * 4);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(st.iterations() * block * 4);
}
BENCHMARK(BM_MemcpyBlock);

// Frame 0 is noise with runs (a byte run); frame 1 changes one pixel in eight.
void BM_FlcFrame320x200(benchmark::State& st) {
    constexpr int W = 320, H = 200;
    std::vector<F::FlicFrame> frames(2);
    std::uint32_t r = 7;
    for (int i = 0; i < W * H; i++) {
        if (i % 6 == 0) r = r * 1664525u + 1013904223u;
        frames[0].pixels.push_back(static_cast<std::uint8_t>(r >> 24));
    }
    frames[1].pixels = frames[0].pixels;
    for (int i = 0; i < W * H; i += 8) frames[1].pixels[i] ^= 0x55;
    frames[0].palette.assign(768, 9);
    std::vector<std::uint8_t> file = F::make_flc(W, H, frames);
    std::size_t at = F::flic_header_bytes;
    F::FlicFrameHeader fh;
    for (int k = 0; k < st.range(0); k++) {
        F::parse_frame_header(file.data() + at, file.size() - at, &fh);
        at += fh.size;
    }
    F::parse_frame_header(file.data() + at, file.size() - at, &fh);
    std::vector<std::uint8_t> screen(W * H);
    F::FlicCanvas c;
    c.pixels = screen.data();
    c.stride = c.width = W;
    c.height = H;
    for (auto _ : st) {
        F::FlicPalette pal;
        F::decode_flic_frame(file.data() + at + 16, fh.size - 16, fh.chunks, W, H, c, &pal);
        benchmark::DoNotOptimize(screen.data());
    }
    st.SetBytesProcessed(st.iterations() * W * H);
}
BENCHMARK(BM_FlcFrame320x200)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
