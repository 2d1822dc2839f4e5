// Sounds as the player loads them, on a dummy audio device: WAV (or anything
// else the mixer decodes), and bytes it does not take wrapped as raw 8-bit PCM.
// The samples of a loaded sound are read whole, and through the channel speed
// effect at the lowest and highest speeds, from the start and across the end.
#include <cstdio>
#include <cstdlib>

#include "fuzz/common.h"
#include "media/media.h"

using namespace kemdx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setup();
    static const bool open = [] {
        media::InitSound();
        return media::snd.open;
    }();
    if (!open) {
        // Without a device nothing loads: the run would test nothing.
        std::fprintf(stderr, "fuzz_wav: no audio device (SDL_AUDIODRIVER=dummy?)\n");
        std::abort();
    }
    const int n = media::LoadSound(data, size, 0);
    if (n < 0) return 0;
    std::int64_t frames = 0;
    const std::int16_t* samples = media::sound_samples(n, &frames);
    const int channels = media::snd.out_channels;
    fuzz::touch(reinterpret_cast<const std::uint8_t*>(samples), static_cast<std::size_t>(frames) * 2 * channels);
    // Blocks at the start and across the end of the sound, at both speed limits.
    constexpr int block = 256;
    static std::int16_t out[block * 8];
    for (std::int32_t speed : {media::speed_min, media::speed_max})
        for (std::int64_t start : {std::int64_t{0}, frames - 40}) {  // the slow speed ends within 5 blocks
            std::int64_t pos = start < 0 ? 0 : start;
            for (int k = 0; k < 8 && !media::speed_effect(samples, frames, channels, speed, &pos, out, block); k++) {
            }
        }
    media::UnloadSound(n);
    return 0;
}
