// Sound effects and songs: the speed effect sample by sample, raw PCM wrapped
// in memory, WAV and song files from disk, the pack file and the zip data pack,
// bad files, every error and failure result, the tables' limits, and sounds
// that end or loop on the dummy audio driver.
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <thread>

#include <SDL.h>

#include "media/media.h"
#include "tests/res_helpers.h"

namespace {

using namespace kemdx;
using namespace kemdx::test;
using media::snd;
using Bytes = std::vector<std::uint8_t>;

// --- the speed effect on a known block ---

// 64 stereo frames: left 100 + k, right -1 - k for frame k.
std::vector<std::int16_t> stereo_source() {
    // Sixty-four frames of two channels make 128 values, pushed left first, so frame k sits at
    // indices 2k and 2k+1.
    std::vector<std::int16_t> s;
    for (int k = 0; k < 64; k++) {
        s.push_back(static_cast<std::int16_t>(100 + k));
        s.push_back(static_cast<std::int16_t>(-1 - k));
    }
    return s;
}

// Speed is counted in 256ths of a source frame per output frame. At 128 each frame is written
// twice, at 256 once, and at 512 every second frame is taken. The 16 output frames start at frame
// 10, so 128 ends at 10 + 16/2 = 18 and 512 at 10 + 32 = 42.
TEST(SpeedEffect, FramesKeepLeftAndRightTogether) {
    auto src = stereo_source();
    struct Case {
        std::int32_t speed;
        std::vector<int> frames;  // source frame of each output frame
        std::int64_t next;
    } cases[] = {
        {128, {10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17}, 18},
        {256, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}, 26},
        {512, {10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40}, 42},
        {2000, {10, 14, 18, 22, 26, 30, 34, 38, 42, 46, 50, 54, 58, 62, -1, -1}, 66},  // as 1024
        {0, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, 10},
    };
    // Speed 0 never moves the position, so all 16 outputs repeat frame 10 and pos stays 10.
    for (const Case& c : cases) {
        // Sixteen stereo frames are 32 values. Filling them with 12345 shows any value the effect
        // leaves unwritten.
        std::vector<std::int16_t> out(32, 12345);
        std::int64_t pos = 10;
        // The arguments are the source, its 64 frames, 2 channels, the speed, the position to read
        // and advance, the output, and 16 output frames. The result is true once the position
        // reaches the end of the source.
        bool ran_out = media::speed_effect(src.data(), 64, 2, c.speed, &pos, out.data(), 16);
        std::vector<std::int16_t> want;
        for (int f : c.frames) {
            // An entry of -1 stands for a silent frame, so both channels expect 0.
            want.push_back(static_cast<std::int16_t>(f < 0 ? 0 : 100 + f));
            want.push_back(static_cast<std::int16_t>(f < 0 ? 0 : -1 - f));
        }
        EXPECT_EQ(out, want) << "speed " << c.speed;  // the last frame of the block too
        EXPECT_EQ(pos, c.next) << "speed " << c.speed;
        EXPECT_EQ(ran_out, c.next >= 64) << "speed " << c.speed;
    }
}

// From frame 61 at speed 256, frames 61, 62 and 63 give 161/-62 through 163/-64. The other five of
// the eight frames are zeros.
TEST(SpeedEffect, SilenceAfterTheEnd) {
    auto src = stereo_source();
    std::vector<std::int16_t> out(16, 777);
    std::int64_t pos = 61;
    EXPECT_TRUE(media::speed_effect(src.data(), 64, 2, 256, &pos, out.data(), 8));
    EXPECT_EQ(out, (std::vector<std::int16_t>{161, -62, 162, -63, 163, -64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The position stops at the source's 64 frames rather than running on to 61 + 8 = 69.
    EXPECT_EQ(pos, 64);
    // A block that starts at the end is all silence.
    EXPECT_TRUE(media::speed_effect(src.data(), 64, 2, 256, &pos, out.data(), 8));
    EXPECT_EQ(out, std::vector<std::int16_t>(16, 0));
    // Mono works the same way.
    std::vector<std::int16_t> mono = {1, 2, 3, 4, 5}, m(4, 9);
    pos = 1;
    // Mono at speed 128 from frame 1 writes frames 1, 1, 2, 2 (values 2, 2, 3, 3) and leaves pos
    // at 3. That is still below 5 frames, so the call reports it has not run out.
    EXPECT_FALSE(media::speed_effect(mono.data(), 5, 1, 128, &pos, m.data(), 4));
    EXPECT_EQ(m, (std::vector<std::int16_t>{2, 2, 3, 3}));
    EXPECT_EQ(pos, 3);
}

// The expected bytes are the whole file: a RIFF header, a format chunk and a data chunk holding
// the four PCM bytes unchanged.
TEST(SoundFiles, RawPcmBecomesThisWav) {
    Bytes pcm = {0x80, 0x00, 0xFF, 0x7F};
    Bytes w = media::pcm_to_wav(pcm.data(), pcm.size());
    Bytes want = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                  1, 0, 1, 0, 0x11, 0x2B, 0, 0, 0x11, 0x2B, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0,
                  0x80, 0x00, 0xFF, 0x7F};
    EXPECT_EQ(w, want);
    EXPECT_TRUE(media::is_wav(w.data(), w.size()));
    // Eleven bytes stop inside the WAVE tag at offsets 8 to 11, so the prefix is not accepted. Raw
    // PCM with no header is refused too.
    EXPECT_FALSE(media::is_wav(w.data(), 11));
    EXPECT_FALSE(media::is_wav(pcm.data(), pcm.size()));
}

// --- files for the tests ---

// A PCM WAV with the given format and sample bytes.
Bytes wav(int channels, int bits, int rate, const Bytes& data) {
    // The helper takes channels, bits and rate, but make_wav takes channels, rate and bits, so the
    // two middle arguments are passed in swapped order.
    return formats::make_wav(channels, rate, bits, data.data(), data.size());
}

// n samples of raw 8-bit PCM: a saw wave around the middle.
Bytes pcm(std::size_t n) {
    // Each byte is 0x60 plus (i*7) mod 64, so the values stay within 0x60..0x9F around the 8-bit
    // midpoint 0x80. For example i = 10 gives 0x60 + 6.
    Bytes b(n);
    for (std::size_t i = 0; i < n; i++) b[i] = static_cast<std::uint8_t>(0x60 + (i * 7) % 64);
    return b;
}

// A 4-channel module: one sample, one pattern with a note on its first row.
Bytes mod_song() {
    // Built in order: a 20-byte title, 31 sample headers of 30 bytes, the song length and a 127
    // byte, a 128-entry order table, the M.K. tag, one pattern, then the sample data.
    Bytes m(20, 0);
    const char* title = "kemdx test";
    std::copy(title, title + 10, m.begin());
    for (int s = 0; s < 31; s++) {
        Bytes hdr(30, 0);
        if (s == 0) {
            hdr[22] = 0;
            hdr[23] = 100;  // length in words, big-endian
            hdr[25] = 64;   // volume
            hdr[29] = 1;    // repeat length 1: no loop
        }
        m.insert(m.end(), hdr.begin(), hdr.end());
    }
    m.push_back(1);    // song length
    m.push_back(127);
    m.resize(m.size() + 128, 0);  // order table: pattern 0
    for (char c : std::string("M.K.")) m.push_back(static_cast<std::uint8_t>(c));
    // A pattern is 64 rows of 4 channels of 4 bytes, 1024 bytes. Only the first cell has a note.
    Bytes pattern(64 * 4 * 4, 0);
    pattern[0] = 0x01;  // sample 1 (high nibble 0), period 428
    pattern[1] = 0xAC;
    pattern[2] = 0x10;
    m.insert(m.end(), pattern.begin(), pattern.end());
    // The first sample is 100 words long, so these 200 bytes are exactly its data.
    for (int i = 0; i < 200; i++) m.push_back(static_cast<std::uint8_t>((i * 9) & 0xFF));
    return m;
}

Bytes stereo16(std::size_t frames) {
    Bytes b;
    for (std::size_t i = 0; i < frames; i++)
        for (int c = 0; c < 2; c++) {
            // Frame i holds left i*5 and right -i*3, written low byte first as 16-bit
            // little-endian.
            std::int16_t v = static_cast<std::int16_t>(c ? -static_cast<int>(i) * 3 : static_cast<int>(i) * 5);
            b.push_back(static_cast<std::uint8_t>(v));
            b.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    return b;
}

class Sound : public InTempDir {
protected:
    // The dummy driver is chosen before InitSound so the tests open a device without sound
    // hardware. The ASSERT stops the test when it fails.
    void SetUp() override {
        InTempDir::SetUp();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        media::InitSound();
        ASSERT_TRUE(snd.open) << "the dummy audio driver must open";
    }
    void TearDown() override {
        // Sound is closed before the base class leaves the temporary directory.
        media::close_sound();
        InTempDir::TearDown();
    }
    static int load(const Bytes& b, int loop = 0) { return media::LoadSound(b.data(), b.size(), loop); }
    static std::vector<std::int16_t> samples(int n) {
        std::int64_t frames = 0;
        const std::int16_t* s = media::sound_samples(n, &frames);
        // Each frame has snd.out_channels values, so the vector is frames times channels long.
        // When no samples are returned it is empty.
        return s ? std::vector<std::int16_t>(s, s + frames * snd.out_channels) : std::vector<std::int16_t>{};
    }
    // Waits (the driver plays in real time) until is_playing_sound gives 0.
    static bool ends_within(int channel, int seconds) {
        // The loop polls every 10 ms, so seconds*100 tries cover the given number of seconds.
        for (int i = 0; i < seconds * 100; i++) {
            if (media::IsPlayingSound(channel) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(Sound, RawPcmLoadsLikeItsWavWithoutTemporaryFiles) {
    // TMP points into the test's own directory, so any temporary file written while loading would
    // land there and the emptiness check below would see it.
    setenv("TMP", dir_.c_str(), 1);
    Bytes raw = pcm(300);
    int a = load(raw), b = load(media::pcm_to_wav(raw.data(), raw.size()));
    unsetenv("TMP");
    // The two loads take the first two slots, 0 and 1.
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    EXPECT_FALSE(samples(a).empty());
    EXPECT_EQ(samples(a), samples(b));
    // 11025 Hz mono became the device's 44100 Hz stereo: four frames per sample.
    EXPECT_EQ(samples(a).size(), 300u * 4 * 2);
    EXPECT_TRUE(fs::is_empty(dir_)) << "no file was written for the conversion";
}

TEST_F(Sound, WavInTheDeviceFormatIsKeptAsItIs) {
    Bytes data = stereo16(500);
    int n = load(wav(2, 16, 44100, data));
    ASSERT_EQ(n, 0);
    auto s = samples(n);
    // 500 frames of 2 channels give 1000 values, checked one by one against the stereo16 pattern.
    ASSERT_EQ(s.size(), 1000u);
    for (int i = 0; i < 500; i++) {
        ASSERT_EQ(s[2 * i], i * 5);
        ASSERT_EQ(s[2 * i + 1], -i * 3);
    }
}

TEST_F(Sound, BadSoundFilesGiveMinusOne) {
    Bytes good = wav(1, 8, 11025, pcm(100));
    // Thirty bytes end inside the 44-byte header that make_wav writes before the samples.
    Bytes cut_header(good.begin(), good.begin() + 30);
    Bytes odd_format = good;
    // Each copy changes one field of the header: the sample format at 20, channels at 22, the rate
    // at 24, and the data tag at 36 overwritten with junk.
    formats::wr16(&odd_format[20], 0x1234);
    Bytes no_channels = good;
    formats::wr16(&no_channels[22], 0);
    Bytes zero_rate = good;
    formats::wr32(&zero_rate[24], 0);
    Bytes no_data = good;
    std::copy_n("junk", 4, no_data.begin() + 36);
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {{"empty", {}},
                 {"wav cut inside its header", cut_header},
                 {"unknown sample format", odd_format},
                 {"no channels", no_channels},
                 {"rate 0", zero_rate},
                 {"no data chunk", no_data}};
    for (const Case& c : cases) EXPECT_EQ(load(c.file), -1) << c.what;
    // Nothing was left half-made: the table is free.
    for (int k = 0; k < media::max_sounds; k++) EXPECT_FALSE(snd.sonido[k].used) << k;
}

// The mixer's allocations above 64 MiB fail while it lives, as on a machine
// short of memory.
struct MixerMemoryShort {
    // The lambdas below capture nothing, so they can become SDL's plain function pointers. They
    // reach the saved functions through these static members instead. Because the members are
    // shared, only one instance should be alive at a time.
    static inline SDL_malloc_func m;
    static inline SDL_calloc_func c;
    static inline SDL_realloc_func r;
    static inline SDL_free_func f;
    // 64u << 20 is 67108864 bytes.
    static constexpr std::size_t limit = 64u << 20;
    MixerMemoryShort() {
        SDL_GetMemoryFunctions(&m, &c, &r, &f);
        // For calloc the check k > limit / n refuses k*n over the limit without computing a
        // product that could overflow. When n is 0 the call goes straight through.
        SDL_SetMemoryFunctions([](std::size_t n) { return n > limit ? nullptr : m(n); },
                               [](std::size_t k, std::size_t n) { return n && k > limit / n ? nullptr : c(k, n); },
                               [](void* p, std::size_t n) { return n > limit ? nullptr : r(p, n); }, f);
    }
    // Restoring the saved functions lets the later tests allocate normally again.
    ~MixerMemoryShort() { SDL_SetMemoryFunctions(m, c, r, f); }
};

TEST_F(Sound, ChunksLongerThanTheFilePlayWhatIsThere) {
    const Bytes good = wav(1, 8, 11025, pcm(100));
    const int plain = load(good);
    ASSERT_EQ(plain, 0);
    struct Case {
        const char* what;
        // In make_wav's header the word at 40 is the data chunk's size and the word at 16 is the
        // format chunk's size.
        std::size_t at;  // the size word that lies
        std::uint32_t claim;
        bool plays;
        std::size_t drop = 0;  // bytes taken off the front
    } cases[] = {
        {"data claims a little more", 40, 1000000, true},
        {"data claims 3 GiB", 40, 0xC0000000u, true},
        {"data claims 4 GiB - 1", 40, 0xFFFFFFFFu, true},
        {"format claims 3 GiB (and swallows the data)", 16, 0xC0000000u, false},
        {"no RIFF header, data claims 3 GiB", 40, 0xC0000000u, true, 8},
    };
    // Memory stays short for every case, so a loader that allocated what a size word claims, up to
    // 4 GiB - 1, would fail instead of playing.
    MixerMemoryShort short_memory;
    for (const Case& c : cases) {
        Bytes lying = good;
        // The lie is written before the front is dropped, so in the last case it lands on the data
        // size and the file then starts 8 bytes later.
        formats::wr32(&lying[c.at], static_cast<std::int32_t>(c.claim));
        lying.erase(lying.begin(), lying.begin() + static_cast<std::ptrdiff_t>(c.drop));
        // The copy lets the next check show that loading leaves the caller's buffer unchanged.
        const Bytes before = lying;
        const int n = load(lying);
        EXPECT_EQ(lying, before) << c.what << ": the caller's bytes stay as they were";
        if (!c.plays) {
            EXPECT_EQ(n, -1) << c.what;
            continue;
        }
        ASSERT_GE(n, 0) << c.what;
        // A file that plays must give the same samples as the honest file loaded first.
        EXPECT_EQ(samples(n), samples(plain)) << c.what;
        // Unloading after each case keeps the table from filling with the loads.
        media::UnloadSound(n);
    }
    EXPECT_TRUE(media::wav_chunks_fit(good.data(), good.size()));
}

// "fLaC", a stream-information block of a 16-bit mono stream at 11025 Hz, and
// the blocks given (each a header and its claimed size in bytes present).
Bytes flac(const std::vector<std::pair<std::uint8_t, std::uint32_t>>& blocks, std::size_t present_cut = 0) {
    // A fixed start; only the blocks after it vary from case to case.
    static const std::uint8_t start[42] = {'f',  'L',  'a',  'C',  0x00, 0,    0,    34,   0x04, 0x80, 0x04,
                                           0x80, 0x00, 0x01, 0x09, 0x00, 0x01, 0x09, 0x02, 0xB1, 0x10, 0xF0,
                                           0x00, 0x00, 0x02, 0x27, 0xA4, 0x04, 0xC8, 0x44, 0xED, 0x52, 0xF4,
                                           0x4C, 0xF2, 0xAF, 0xA4, 0x71, 0xAD, 0x6A, 0xCB, 0x37};
    Bytes f(start, start + sizeof start);
    for (auto [head, size] : blocks) {
        // Each block header is one byte followed by a 24-bit big-endian size, then that many zero
        // bytes. In the header byte the high bit marks the last block and the low seven bits give
        // the type: 0x81 is a last padding block, and 0x01 is padding not marked last.
        f.push_back(head);
        for (int k = 2; k >= 0; k--) f.push_back(static_cast<std::uint8_t>(size >> (8 * k)));
        f.insert(f.end(), size, 0);
    }
    // Cutting bytes from the end makes the last block claim more than the file holds. A cut of 1
    // leaves 99 of 100 bytes.
    f.resize(f.size() - present_cut);
    return f;
}

TEST_F(Sound, FlacWithBrokenMetadataIsRawPcm) {
    struct Case {
        const char* what;
        Bytes file;
        bool whole;
    } cases[] = {
        {"padding, last", flac({{0x81, 100}}), true},
        {"a block running past the end", flac({{0x81, 100}}, 1), false},
        {"no last block", flac({{0x01, 100}}), false},
        {"the invalid block type", flac({{0xFF, 10}}), false},
        {"a second stream-information block", flac({{0x00, 34}, {0x81, 10}}), false},
        {"not FLAC", pcm(50), true},
    };
    for (const Case& c : cases) {
        // Data that is not FLAC at all also counts as whole. Only the broken cases go on to load.
        EXPECT_EQ(media::flac_metadata_whole(c.file.data(), c.file.size()), c.whole) << c.what;
        if (c.whole) continue;
        // Played as the raw samples they are (the mixer is not asked: it would
        // refuse them but keep what it made for the stream).
        const int n = load(c.file), raw = load(media::pcm_to_wav(c.file.data(), c.file.size()));
        ASSERT_GE(n, 0) << c.what;
        EXPECT_EQ(samples(n), samples(raw)) << c.what;
        media::UnloadSound(n);
        media::UnloadSound(raw);
    }
}

TEST_F(Sound, TableOf128Sounds) {
    Bytes b = pcm(8);
    // Every slot from 0 to max_sounds - 1 is filled in order.
    for (int i = 0; i < media::max_sounds; i++) ASSERT_EQ(load(b), i);
    EXPECT_EQ(load(b), -1);  // the 129th
    media::UnloadSound(5);
    media::UnloadSound(9);
    // With 5 and 9 free, the lower one is taken first.
    EXPECT_EQ(load(b), 5);  // the lowest free slot
    // Numbers outside the table, and a slot already free, are ignored. Slot 9 stays free for the
    // next load.
    media::UnloadSound(-1);
    media::UnloadSound(128);
    media::UnloadSound(9);  // already free
    EXPECT_EQ(load(b), 9);
}

TEST_F(Sound, ANonLoopingSoundEndsAndALoopingOneGoesOn) {
    // 1100 samples at 11025 Hz last about 0.1 s.
    int once = load(pcm(1100));  // 0.1 s
    int again = load(pcm(110), 1);
    ASSERT_EQ(once, 0);
    ASSERT_EQ(again, 1);
    // At the slowest speed it lasts 3.2 s; then sped up it ends at once.
    int ch = media::KemPlaySound(once, 511, media::speed_min);
    EXPECT_EQ(media::IsPlayingSound(ch), 1);
    // Raising the speed to 1024 while it plays makes the sound end long before its 3.2 s at the
    // slowest speed.
    media::ChangeSound(ch, 511, 1024);
    EXPECT_TRUE(ends_within(ch, 20));
    // A looping sound of 0.01 s is still playing after many times its length.
    int lc = media::KemPlaySound(again, 100, 256);
    // 300 ms is thirty times the looping sound's 0.01 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(media::IsPlayingSound(lc), 1);
    media::StopSound(lc);
    EXPECT_EQ(media::IsPlayingSound(lc), 0);
}

// Through the real mixer into a file (the disk driver): at speed 512 the device
// gets every second frame of the sound, left and right kept apart, and no
// click in the last frame of a block.
TEST_F(Sound, TheMixerPlaysTheEffectsOutput) {
    // The device is closed and reopened on the disk driver, which writes what is mixed to out.raw.
    // SDL_AUDIODRIVER is set back to dummy right after the open so that later reopens use the
    // dummy driver.
    media::close_audio_device();
    std::string out = (dir_ / "out.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    media::InitSound();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(snd.open);
    const int frames = 6000;
    Bytes data;
    // Frame k holds left 100 + k and right -100 - 2k, so values from a skipped or swapped frame
    // would differ.
    for (int k = 0; k < frames; k++)
        for (int v : {100 + k, -100 - 2 * k}) {
            data.push_back(static_cast<std::uint8_t>(v));
            data.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    int n = load(wav(2, 16, 44100, data));
    ASSERT_EQ(n, 0);
    int ch = media::KemPlaySound(n, 511, 512);
    EXPECT_TRUE(ends_within(ch, 20));
    // Closing the device before reading stops further writes to the file.
    media::close_audio_device();
    Bytes raw;
    ASSERT_TRUE(tools::read_file(out, &raw));
    std::vector<std::int16_t> got(raw.size() / 2);
    std::memcpy(got.data(), raw.data(), got.size() * 2);
    std::size_t first = 0;
    while (first < got.size() && got[first] == 0) first++;
    // At speed 512 the 6000 frames give 3000 output frames of 2 values, which is 6000 values.
    ASSERT_LT(first + frames, got.size()) << "the sound was not mixed";
    ASSERT_EQ(first % 2, 0u);
    for (int i = 0; i < frames / 2; i++) {
        // Output frame i comes from source frame 2i: left 100 + 2i, right -100 - 4i.
        ASSERT_EQ(got[first + 2 * i], 100 + 2 * i) << "left, frame " << i;
        ASSERT_EQ(got[first + 2 * i + 1], -100 - 4 * i) << "right, frame " << i;
    }
    for (std::size_t i = first + frames; i < got.size(); i++) ASSERT_EQ(got[i], 0) << "after the end";
}

TEST_F(Sound, ChannelsAndNumbersOutsideTheTables) {
    int n = load(pcm(50));
    // Numbers outside the table and sounds that are not loaded both give 0.
    EXPECT_EQ(media::KemPlaySound(-1, 100, 256), 0);
    EXPECT_EQ(media::KemPlaySound(128, 100, 256), 0);
    EXPECT_EQ(media::KemPlaySound(7, 100, 256), 0);  // not loaded
    // Out-of-range channels, down to INT32_MIN, are ignored by stop and change and report not
    // playing.
    for (int ch : {-1, 64, 1000, INT32_MIN}) {
        media::StopSound(ch);
        media::ChangeSound(ch, 100, 256);
        EXPECT_EQ(media::IsPlayingSound(ch), 0) << ch;
    }
    // Every channel busy: the next sound plays nowhere.
    for (int i = 0; i < media::max_channels; i++)
        ASSERT_EQ(media::KemPlaySound(n, 10, media::speed_min), i);
    // With every channel busy the result is 0. After channel 3 is stopped, that channel is handed
    // out next.
    EXPECT_EQ(media::KemPlaySound(n, 10, 256), 0);
    media::StopSound(3);
    EXPECT_EQ(media::KemPlaySound(n, 10, 256), 3);
    // Unloading a sound stops the channels that play it.
    media::UnloadSound(n);
    EXPECT_EQ(media::IsPlayingSound(3), 0);
    EXPECT_EQ(media::IsPlayingSound(40), 0);
}

TEST_F(Sound, SongsPlayOneAtATime) {
    Bytes w = wav(2, 16, 44100, stereo16(4410));
    Bytes m = mod_song();
    // The WAV song takes slot 0 and does not loop. The module takes slot 1 and loops.
    int a = media::LoadSong(w.data(), w.size(), 0);
    int b = media::LoadSong(m.data(), m.size(), 1);
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    Bytes garbage(3000);
    for (std::size_t i = 0; i < garbage.size(); i++) garbage[i] = static_cast<std::uint8_t>(i * 37 + (i >> 3));
    // Garbage, a zero size and a null pointer are each refused with -1 without taking a slot.
    EXPECT_EQ(media::LoadSong(garbage.data(), garbage.size(), 0), -1);
    EXPECT_EQ(media::LoadSong(garbage.data(), 0, 0), -1);
    EXPECT_EQ(media::LoadSong(nullptr, 10, 0), -1);
    EXPECT_EQ(media::IsPlayingSong(), 0);
    EXPECT_EQ(media::PlaySong(b), 1);
    EXPECT_EQ(media::IsPlayingSong(), 1);
    EXPECT_EQ(media::PlaySong(a), 1);  // switches at once
    EXPECT_EQ(media::IsPlayingSong(), 1);
    // Slot 2 is empty, and -1 and 128 lie outside the table, so all three give -1.
    EXPECT_EQ(media::PlaySong(2), -1);
    EXPECT_EQ(media::PlaySong(-1), -1);
    EXPECT_EQ(media::PlaySong(128), -1);
    // The wave song (0.1 s, not looping) ends by itself.
    bool ended = false;
    for (int i = 0; i < 2000 && !ended; i++) {
        ended = media::IsPlayingSong() == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(media::PlaySong(b), 1);
    media::UnloadSong(b);  // stops it
    EXPECT_EQ(media::IsPlayingSong(), 0);
    // Slot 0 still holds the WAV song, so the freed slot 1 is the one reused.
    EXPECT_EQ(media::LoadSong(m.data(), m.size(), 0), 1);  // the slot is free again
    media::StopSong();
    // Stopping with nothing playing and unloading out-of-range numbers are only exercised here,
    // with no result checked.
    media::UnloadSong(-1);
    media::UnloadSong(500);
}

TEST_F(Sound, SongTableOf128) {
    Bytes w = wav(1, 8, 11025, pcm(20));
    for (int i = 0; i < media::max_songs; i++) ASSERT_EQ(media::LoadSong(w.data(), w.size(), 0), i);
    EXPECT_EQ(media::LoadSong(w.data(), w.size(), 0), -1);
}

// --- the runtime functions in running programs ---

std::vector<formats::PackMember> sound_files() {
    // One member lies in a subdirectory, so lookup by path is exercised as well.
    return {{"beep.pcm", pcm(200)}, {"wav/boom.wav", wav(1, 8, 11025, pcm(300))}, {"tune.mod", mod_song()}};
}

std::string loader() {
    // The second load_song names boom.wav through a backslash-separated path into the wav
    // directory. sound() asks for volume 600 and speed 3.
    return calls_program({{"load_pcm", {"\"beep.pcm\"", "0"}}, {"load_wav", {"\"boom.wav\"", "1"}},
                          {"load_song", {"\"tune.mod\"", "1"}}, {"load_song", {"\"wav\\\\boom.wav\"", "0"}},
                          {"sound", {"1", "600", "3"}}, {"is_playing_sound", {"0"}}, {"song", {"0"}},
                          {"is_playing_song", {}}});
}

TEST_F(Sound, ProgramsLoadFromDiskThePackAndTheZip) {
    auto members = sound_files();
    std::vector<std::int32_t> want = {0, 1, 0, 1, 0, 1, 0, 1};
    for (const auto& m : members) put(m.name, m.data);
    auto o = run(loader());
    ASSERT_EQ(o.status, 0) << o.err;
    // The looping sound plays on the first channel; the looping song plays.
    EXPECT_EQ(results(o, 8), want);
    EXPECT_EQ(snd.channels[0].volume, 511);
    EXPECT_EQ(snd.channels[0].speed, media::speed_min);

    // Removing each path's first component deletes the wav directory too, so the next runs can
    // only find the files in the pack or the zip.
    for (const auto& m : members) fs::remove_all(fs::path(m.name).begin()->string());
    auto prog = tools::assemble(loader());
    formats::Bytes pack, zip;
    std::string why;
    ASSERT_TRUE(tools::build_pack(prog.program, members, &pack, &why)) << why;
    put("game.dat", pack);
    o = run(loader());
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(results(o, 4), (std::vector<std::int32_t>{0, 1, 0, 1})) << "from the pack";
    fs::remove("game.dat");

    ASSERT_TRUE(tools::build_zip(members, &zip, &why)) << why;
    put("data.kem", zip);
    o = run(loader());
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(results(o, 4), (std::vector<std::int32_t>{0, 1, 0, 1})) << "from the zip";
}

TEST_F(Sound, ErrorsAndFailureResults) {
    std::string why;
    struct Case {
        const char* fn;
        const char* file;
        int error;
        std::int32_t failure;
    } cases[] = {{"load_pcm", "\"none.pcm\"", 128, -1}, {"load_song", "\"none.mod\"", 167, -1},
                 {"load_wav", "\"empty.wav\"", 200, 0},  {"load_song", "\"empty.wav\"", 200, 0},
                 {"load_wav", "\"bad.wav\"", 100, 0},    {"load_song", "\"bad.wav\"", 100, 0}};
    // Each case runs twice: once with the error active, which stops the program with status 26 and
    // names the error, and once with that error ignored, where the call's result word r shows the
    // failure value instead.
    for (const Case& c : cases) {
        std::string src = calls_program({{c.fn, {c.file, "0"}}});
        auto a = tools::assemble(src);
        formats::Bytes p;
        ASSERT_TRUE(tools::build_pack(a.program, {{"empty.wav", {}}, {"bad.wav", Bytes(100, 1)}}, &p, &why));
        // The offset is applied to the freshly built pack. The pack is rebuilt for the second run
        // because that program differs.
        formats::wr32(&p[24 + 28 + 24], 99);  // bad.wav: its unpacked size lies
        put("game.dat", p);
        auto o = run(src);
        EXPECT_EQ(o.status, 26) << c.fn << c.file;
        EXPECT_NE(o.err.find("error " + std::to_string(c.error) + " in load_"), std::string::npos) << o.err;
        std::string ign_src = calls_program({{c.fn, {c.file, "0"}}}, {c.error});
        a = tools::assemble(ign_src);
        ASSERT_TRUE(tools::build_pack(a.program, {{"empty.wav", {}}, {"bad.wav", Bytes(100, 1)}}, &p, &why));
        formats::wr32(&p[24 + 28 + 24], 99);
        put("game.dat", p);
        auto ign = run(ign_src);
        EXPECT_EQ(ign.status, 0) << c.fn << c.file << ign.err;
        EXPECT_EQ(ign.word("r"), c.failure) << c.fn << c.file;
    }
    // Files that are no sound or song: -1 without an error.
    put("empty.mod", {});
    put("text.mod", Bytes(500, 'x'));
    auto o = run(calls_program({{"load_song", {"\"empty.mod\"", "0"}}, {"load_song", {"\"text.mod\"", "0"}},
                                {"load_pcm", {"\"empty.mod\"", "0"}}}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(results(o, 3), (std::vector<std::int32_t>{-1, -1, -1}));
}

TEST_F(Sound, SmallFunctionsGiveTheirResults) {
    std::string src = calls_program({{"play_cd", {"2", "0"}}, {"is_playing_cd", {}}, {"stop_cd", {}},
                                     {"reset_sound", {}}, {"set_song_pos", {"77"}}, {"get_song_pos", {}},
                                     {"get_song_line", {}}, {"change_channel", {"5", "900", "-3"}},
                                     {"stop_sound", {"9"}}, {"change_sound", {"70", "1", "1"}},
                                     {"is_playing_sound", {"-5"}}, {"unload_pcm", {"300"}}, {"unload_song", {"-2"}},
                                     {"sound", {"1000", "1", "1"}}, {"song", {"4"}}, {"stop_song", {}},
                                     {"is_playing_song", {}}, {"set_volume", {}}});
    // Set-up words out of range beforehand.
    const std::string head = "main:\n    TYPE 1\n    PARAMS 0\n";
    // The assignments go right after main's header, so the set-up words are out of range before
    // any call runs.
    std::size_t at = src.find(head) + head.size();
    src.insert(at, "    PUSH setup+5\n    PUSH 99\n    ASSIGNDROP\n    PUSH setup+6\n    PUSH -4\n    ASSIGNDROP\n"
                   "    PUSH setup+7\n    PUSH 7\n    ASSIGNDROP\n");
    auto o = run(src);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(results(o, 18), (std::vector<std::int32_t>{2, 0, 0, 0, 77, 0, 0, 5, 0, 70, 0, 300, -2, 0, 4, 0, 0, 0}));
    // After the run the first two words read 15 and 0, and the third keeps its 7.
    EXPECT_EQ(vm::vm.mem[mm::setup + 5], 15);
    EXPECT_EQ(vm::vm.mem[mm::setup + 6], 0);
    EXPECT_EQ(vm::vm.mem[mm::setup + 7], 7);
}

// Without an audio device the game runs on, silently.
TEST_F(Sound, NoDeviceMeansSilence) {
    // A driver name that does not exist makes opening the audio device fail.
    media::close_audio_device();
    setenv("SDL_AUDIODRIVER", "kemdx-no-such-driver", 1);
    put("beep.pcm", pcm(100));
    put("tune.mod", mod_song());
    auto o = run(calls_program({{"load_pcm", {"\"beep.pcm\"", "0"}}, {"sound", {"0", "100", "256"}},
                                {"is_playing_sound", {"0"}}, {"load_song", {"\"tune.mod\"", "0"}}, {"song", {"0"}},
                                {"is_playing_song", {}}}));
    // The dummy driver is restored before any ASSERT can return early, so the fixture's TearDown
    // and later tests are not left with the failing driver.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(o.status, 0) << o.err;
    // Loads give -1 and the play and query calls give 0, while the run still ends with status 0.
    EXPECT_EQ(results(o, 6), (std::vector<std::int32_t>{-1, 0, 0, -1, 0, 0}));
    EXPECT_NE(o.err.find("Unable to initialize audio: "), std::string::npos) << o.err;
}

}  // namespace
