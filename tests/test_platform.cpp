// The platform's pure parts: palette fades, the span table and the background
// restore, the transparency table, the colour search, the PCX and MAP writers,
// the window layout, the key table and the frame-rate clamps.
#include <gtest/gtest.h>
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/platform.h"
#include "runtime/modes.h"
#include "vm/vm.h"

namespace P = kemdx::platform;
using P::plat;

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector, which the
// size assertions that follow then reject.
std::vector<std::uint8_t> slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Creates a fresh uniquely named directory under /tmp with mkdtemp. The destructor deletes it
// along with everything written into it, so file-writing tests leave nothing behind.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/kemdx_platXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// plat is one global shared by every test. Each case starts by replacing it with a
// default-constructed Platform, so levels, tables and buffers from an earlier case cannot leak
// into the next one.
void fresh() {
    plat = P::Platform{};
    plat.fast = true;
}

// --- palette ---

TEST(Palette, FadeAmountsShape) {
    // Each case sets the same fade amount as both the current and the target level, then reads
    // back entry 7, which holds (63, 32, 0). Positive amounts pull each channel toward 0: 16 gives
    // 63-16=47, 32-16=16 and 0 clamped at 0. Negative amounts push toward 63: -10 gives 63
    // clamped, 42 and 10. The ends 64 and -64 give pure black and pure white.
    struct Case {
        int amount;
        std::uint8_t r, g, b;
    } cases[] = {{0, 63, 32, 0}, {16, 47, 16, 0}, {64, 0, 0, 0}, {-10, 63, 42, 10}, {-64, 63, 63, 63}};
    for (const Case& c : cases) {
        fresh();
        const std::uint8_t colour[3] = {63, 32, 0};
        // Three bytes per entry, so entry 7 sits at bytes 21 to 23 of both paleta and dac.
        std::memcpy(&plat.paleta[3 * 7], colour, 3);
        plat.now_dacout_r = plat.now_dacout_g = plat.now_dacout_b = c.amount;
        plat.dacout_r = plat.dacout_g = plat.dacout_b = c.amount;
        P::set_paleta();
        EXPECT_EQ(plat.dac[21], c.r) << c.amount;
        EXPECT_EQ(plat.dac[22], c.g) << c.amount;
        EXPECT_EQ(plat.dac[23], c.b) << c.amount;
    }
}

TEST(Palette, FadeStepsAndTheFadingFlag) {
    // speed: step per frame, negative acts as its absolute value, only the low 16 bits count.
    struct Case {
        // steps counts the calls that return 1, including the one that reaches the target. Worked
        // examples: speed 3 from 0 to 10 goes 3, 6, 9, 10, which is 4 steps. Speed 65536+32 keeps
        // only its low bits, 32, so 64 to 0 takes two steps.
        int speed, from, to, steps;
    } cases[] = {{8, 64, 0, 8}, {-8, 64, 0, 8}, {64, 0, 64, 1}, {3, 0, 10, 4}, {65536 + 32, 64, 0, 2}};
    for (const Case& c : cases) {
        fresh();
        plat.now_dacout_r = plat.now_dacout_g = plat.now_dacout_b = c.from;
        plat.dacout_r = plat.dacout_g = plat.dacout_b = c.to;
        plat.dacout_speed = c.speed;
        int steps = 0;
        while (P::palette_step() == 1 && steps < 100) steps++;
        EXPECT_EQ(steps, c.steps) << c.speed;
        EXPECT_EQ(plat.now_dacout_g, c.to);
    }
    // speed 0 never arrives and keeps reporting a fade.
    fresh();
    // A fresh platform's current level is 64 and its target differs from that, as the checks here
    // show. With speed 0 the level never moves and every call keeps returning 1.
    plat.dacout_speed = 0;
    EXPECT_EQ(P::palette_step(), 1);
    EXPECT_EQ(P::palette_step(), 1);
    EXPECT_EQ(plat.now_dacout_r, 64);
}

TEST(Palette, OwedStepAppliesInPlaceChangesOnce) {
    // Level 0 equals the default target, so no fade is running and palette_step returns 0. It
    // still copies paleta into dac once, because activar_paleta is set, and then clears the flag.
    // The later edit to paleta is therefore not shown.
    fresh();
    plat.now_dacout_r = plat.now_dacout_g = plat.now_dacout_b = 0;
    plat.paleta[3] = 40;
    plat.activar_paleta = 1;
    EXPECT_EQ(P::palette_step(), 0);
    EXPECT_EQ(plat.dac[3], 40);
    EXPECT_EQ(plat.activar_paleta, 0);
    plat.paleta[3] = 10;
    P::palette_step();
    EXPECT_EQ(plat.dac[3], 40);  // nothing owed: the shown palette stays
}

TEST(Palette, FindColorSkipsZeroAndLastC1) {
    // find_color never answers 0 or last_c1, even when one of them is the exact match. It also
    // stores its answer in find_col.
    fresh();
    std::memcpy(plat.paleta, P::system_dac, 768);
    plat.last_c1 = 15;
    EXPECT_NE(P::find_color(0, 0, 0), 0);
    EXPECT_EQ(P::find_color(0, 0, 0), 240);  // the other black; the first of equals wins over none
    EXPECT_NE(P::find_color(63, 63, 63), 15);
    EXPECT_EQ(plat.find_col, P::find_color(63, 63, 63));
    // Arguments are bytes: 256 + 63 is 63.
    EXPECT_EQ(P::find_color(256 + 63, 0, 0), P::find_color(63, 0, 0));
    // Ties go to the lowest entry.
    std::memset(plat.paleta, 0, 768);
    plat.paleta[3 * 9] = plat.paleta[3 * 4] = 30;
    plat.last_c1 = 1;
    EXPECT_EQ(P::find_color(30, 0, 0), 4);
    // Entry 4 is (30, 0, 0) and entry 0 is black. Their channel averages, (30+0)/2 = 15 with 0 and
    // 0, give the same answer as searching for (15, 0, 0) directly.
    EXPECT_EQ(P::media(4, 0), P::find_color(15, 0, 0));
}

// --- spans ---

struct SpanCase {
    const char* name;
    // A row keeps at most two spans, at scan[2*row] and scan[2*row+1]. A zero width means no span,
    // so x is only compared when a width is expected.
    std::vector<std::array<int, 4>> rects;  // x, y, w, h
    int row;
    P::Span first, second;
};

TEST(Spans, RegisterMergeAndClip) {
    // Worked cases: [0,10) and [20,30) plus [12,16) leave gaps of 2 and 4, so the new span joins
    // the first. With [13,17) both gaps are 3 and the first still wins. [8,20) overlaps one span
    // and touches the other, so it fuses all three. A width of 2147483647 from x=10 is clipped to
    // 310 without overflowing.
    const SpanCase cases[] = {
        {"clipped left", {{-5, 10, 20, 4}}, 10, {0, 15}, {}},
        {"clipped rows end", {{-5, 10, 20, 4}}, 14, {}, {}},
        {"nearest gap", {{0, 0, 10, 1}, {20, 0, 10, 1}, {12, 0, 4, 1}}, 0, {0, 16}, {20, 10}},
        {"equal gaps go first", {{0, 0, 10, 1}, {20, 0, 10, 1}, {13, 0, 4, 1}}, 0, {0, 17}, {20, 10}},
        {"touching merges", {{0, 0, 10, 1}, {10, 0, 5, 1}}, 0, {0, 15}, {}},
        {"kept in order", {{20, 0, 5, 1}, {0, 0, 5, 1}}, 0, {0, 5}, {20, 5}},
        {"bridge joins all", {{0, 0, 10, 1}, {20, 0, 10, 1}, {8, 0, 12, 1}}, 0, {0, 30}, {}},
        {"only the second", {{0, 0, 5, 1}, {20, 0, 5, 1}, {24, 0, 6, 1}}, 0, {0, 5}, {20, 10}},
        {"right of both", {{0, 0, 5, 1}, {20, 0, 5, 1}, {40, 0, 5, 1}}, 0, {0, 5}, {20, 25}},
        {"whole screen ignored", {{0, 0, 320, 200}}, 0, {}, {}},
        {"off the right", {{320, 0, 5, 5}}, 0, {}, {}},
        {"all left of screen", {{-10, 0, 5, 5}}, 0, {}, {}},
        {"empty", {{5, 0, 0, 5}, {5, 0, 5, 0}}, 0, {}, {}},
        {"huge width", {{10, 0, 2147483647, 1}}, 0, {10, 310}, {}},
        {"huge negative", {{-2147483647 - 1, 0, 2147483647, 1}}, 0, {}, {}},
        {"last row", {{0, 199, 5, 100}}, 199, {0, 5}, {}},
    };
    for (const SpanCase& c : cases) {
        fresh();
        // fresh drops the screen buffers, so each case allocates them again before it registers
        // any rectangles.
        ASSERT_TRUE(P::alloc_screens(320, 200));
        for (const auto& r : c.rects) P::volcado_parcial(r[0], r[1], r[2], r[3]);
        const P::Span& a = plat.scan[2 * c.row];
        const P::Span& b = plat.scan[2 * c.row + 1];
        EXPECT_EQ(a.w, c.first.w) << c.name;
        if (c.first.w) {
            EXPECT_EQ(a.x, c.first.x) << c.name;
        }
        EXPECT_EQ(b.w, c.second.w) << c.name;
        if (c.second.w) {
            EXPECT_EQ(b.x, c.second.x) << c.name;
        }
    }
}

TEST(Spans, RestoreCopiesOnlyTheSpansOrEverything) {
    // copia2 holds the background (9s) and copia the drawn screen (1s). restore(true) copies only
    // the registered 4x2 rectangle, which is 8 pixels. init_volcado empties the span table.
    // restore(false) copies all 40*10 = 400 pixels regardless of the table.
    fresh();
    ASSERT_TRUE(P::alloc_screens(40, 10));
    std::fill(plat.copia2.begin(), plat.copia2.end(), 9);
    std::fill(plat.copia.begin(), plat.copia.end(), 1);
    P::volcado_parcial(3, 2, 4, 2);
    P::restore(true);
    int restored = 0;
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 40; x++) {
            bool inside = x >= 3 && x < 7 && y >= 2 && y < 4;
            EXPECT_EQ(plat.copia[y * 40 + x], inside ? 9 : 1) << x << "," << y;
            restored += inside;
        }
    EXPECT_EQ(restored, 8);
    P::init_volcado();
    std::fill(plat.copia.begin(), plat.copia.end(), 1);
    P::restore(true);
    EXPECT_EQ(plat.copia[2 * 40 + 3], 1);  // the table was emptied
    P::restore(false);
    EXPECT_EQ(std::count(plat.copia.begin(), plat.copia.end(), 9), 400);
}

TEST(Screens, BadSizesAreRefusedAndKeepTheOldBuffers) {
    fresh();
    ASSERT_TRUE(P::alloc_screens(320, 200));
    // The sizes tried are zero, negative, one past max_screen_side, and a height of 1<<30. Each
    // call is refused and leaves vga_an and copia exactly as the last successful allocation made
    // them.
    for (auto wh : {std::pair{0, 200}, {320, 0}, {-320, 200}, {P::max_screen_side + 1, 10}, {10, 1 << 30}}) {
        EXPECT_FALSE(P::alloc_screens(wh.first, wh.second));
        EXPECT_EQ(plat.vga_an, 320);
        EXPECT_EQ(plat.copia.size(), 64000u);
    }
    ASSERT_TRUE(P::alloc_screens(360, 240));
    EXPECT_EQ(plat.copia.size(), 360u * 240u);
    // copia2 is expected to be one row taller than the screen, 360 by 241.
    EXPECT_EQ(plat.copia2.size(), 360u * 241u);
}

// --- transparency table ---

// A second, plainer reading of the bucketed search, kept apart from the
// player's code so the two can be compared entry by entry.
std::vector<std::uint8_t> reference_ghost(const std::uint8_t* pal) {
    // The palette is bucketed into an 8x8x8 cube by the top three bits of each 6-bit channel.
    // Inserting at the front makes each bucket list its highest index first. That order matters
    // because the strict < below keeps the first of equally near entries.
    std::vector<std::vector<int>> cube(512);
    for (int k = 0; k < 256; k++) {
        int f = 64 * (pal[3 * k] >> 3) + 8 * (pal[3 * k + 1] >> 3) + (pal[3 * k + 2] >> 3);
        cube[f].insert(cube[f].begin(), k);
    }
    // The buffer has 256 extra bytes ahead of the 256x256 table, and t points just past them.
    std::vector<std::uint8_t> g(65536 + 256);
    std::uint8_t* t = g.data() + 256;
    for (int i = 255; i >= 1; i--)
        for (int j = 0; j < i; j++) {
            int c[3];
            for (int q = 0; q < 3; q++) c[q] = (pal[3 * i + q] + pal[3 * j + q]) / 2;
            // examined accumulates across every cube visited. The wider searches run only while
            // the home cube and its neighbours have offered too few candidates.
            int examined = 0, best = -1, bd = 1 << 30;
            auto look = [&](int r, int gg, int b) {
                if (r < 0 || r > 7 || gg < 0 || gg > 7 || b < 0 || b > 7) return;
                for (int k : cube[64 * r + 8 * gg + b]) {
                    int d = 0;
                    for (int q = 0; q < 3; q++) d += (c[q] - pal[3 * k + q]) * (c[q] - pal[3 * k + q]);
                    examined++;
                    if (d < bd) bd = d, best = k;
                }
            };
            int R = c[0] >> 3, G = c[1] >> 3, B = c[2] >> 3;
            look(R, G, B);
            if (examined <= 1) {
                look(R - 1, G, B), look(R + 1, G, B), look(R, G - 1, B);
                look(R, G + 1, B), look(R, G, B - 1), look(R, G, B + 1);
            }
            if (examined <= 2) {
                // Each diagonal step moves toward the cube's middle. A coordinate of 0 steps to 1,
                // and any other coordinate steps down, so 7 goes to 6.
                auto dir = [](int v) { return v > 0 ? -1 : 1; };
                look(R + dir(R), G + dir(G), B);
                look(R + dir(R), G, B + dir(B));
                look(R, G + dir(G), B + dir(B));
            }
            if (examined == 0)
                for (int k = 0; k < 256; k += 2) {
                    int d = 0;
                    for (int q = 0; q < 3; q++) d += (c[q] - pal[3 * k + q]) * (c[q] - pal[3 * k + q]);
                    if (d < bd) bd = d, best = k;
                }
            t[256 * i + j] = t[256 * j + i] = static_cast<std::uint8_t>(best);
        }
    // Once the table is symmetric and the diagonal maps k to k, row 0 is saved into the 256 bytes
    // before the table. Row 0 itself then becomes the identity, so mixing with colour 0 leaves a
    // colour unchanged.
    for (int k = 0; k < 256; k++) t[257 * k] = static_cast<std::uint8_t>(k);
    std::memcpy(t - 256, t, 256);
    for (int k = 0; k < 256; k++) t[k] = static_cast<std::uint8_t>(k);
    return g;
}

TEST(Ghost, MatchesTheBucketedSearchEntryForEntry) {
    std::uint8_t random_pal[768], sparse_pal[768];
    std::uint32_t seed = 12345;
    // This linear congruential step keeps the top six bits (>>26), so every channel falls in 0 to
    // 63.
    for (auto& v : random_pal) v = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 26);
    // Even entries black, odd white: mixes land in empty cubes far from both,
    // which forces the search over the even entries.
    for (int k = 0; k < 256; k++) std::memset(&sparse_pal[3 * k], (k & 1) ? 63 : 0, 3);
    // The test compares every byte, including the 256 before the table, for three palettes. In the
    // sparse palette, black+white averages to 31 in cube (3,3,3). That cube and its neighbours are
    // empty, so the even-entry scan runs. All even entries are black at equal distance, and entry
    // 0 wins.
    for (const std::uint8_t* pal : {P::system_dac, static_cast<const std::uint8_t*>(random_pal),
                                    static_cast<const std::uint8_t*>(sparse_pal)}) {
        fresh();
        std::memcpy(plat.paleta, pal, 768);
        P::init_ghost();
        P::crear_ghost();
        std::vector<std::uint8_t> want = reference_ghost(pal);
        ASSERT_EQ(0, std::memcmp(P::ghost() - 256, want.data(), want.size()));
    }
    EXPECT_EQ(P::ghost()[256 * 3 + 1], 255);  // white + white: the first white of its cube
    EXPECT_EQ(P::ghost()[256 * 2 + 1], 0);  // black + white: mid grey found among the even entries
    EXPECT_EQ(P::ghost()[5], 5);            // mixing with colour 0 keeps the colour
}

TEST(Ghost, BucketsListHighestIndexFirst) {
    // A fresh palette is all zero, so init_ghost chains every entry into cube 0 from 255 down to
    // 0. Both a list end and an empty bucket are marked with -1.
    fresh();
    P::init_ghost();  // all black: every entry in cube 0
    EXPECT_EQ(plat.cubo_head[0], 255);
    EXPECT_EQ(plat.cubo_next[255], 254);
    EXPECT_EQ(plat.cubo_next[0], -1);
    EXPECT_EQ(plat.cubo_head[1], -1);
}

// --- image writers ---

TEST(Images, PcxRunsAndHeader) {
    // The expected header fields are manufacturer 10, version 5, RLE encoding 1 and 8 bits per
    // pixel. xmax and ymax are width-1 and height-1. The plane count is 1, with 80 bytes per line.
    TempDir dir;
    fresh();
    for (int k = 0; k < 768; k++) plat.paleta[k] = static_cast<std::uint8_t>(k % 64);
    // Row 0: 100, five 7s, 5, seventy 3s (capped at 63 per run); row 1 continues the 3s.
    std::vector<std::uint8_t> px(80 * 2, 3);
    px[0] = 100;
    for (int x = 1; x <= 5; x++) px[x] = 7;
    px[6] = 5;
    std::string file = (dir.path / "t.pcx").string();
    ASSERT_EQ(P::graba_PCX(px.data(), 80, 2, file.c_str()), 0);
    auto f = slurp(file);
    ASSERT_GE(f.size(), 128u + 769u);
    EXPECT_EQ(f[0], 10);
    EXPECT_EQ(f[1], 5);
    EXPECT_EQ(f[2], 1);
    EXPECT_EQ(f[3], 8);
    EXPECT_EQ(f[8] | f[9] << 8, 79);
    EXPECT_EQ(f[10] | f[11] << 8, 1);
    EXPECT_EQ(f[65], 1);
    EXPECT_EQ(f[66] | f[67] << 8, 80);
    // A run byte is 0xC0 plus a count of at most 63, so 0xFF marks 63 and 0xCA marks 10. Runs stop
    // at the end of each row: row 0's 73 threes and row 1's 80 are encoded separately.
    const std::vector<std::uint8_t> data = {0xC1, 100, 0xC5, 7, 5, 0xFF, 3, 0xCA, 3,  // row 0: 73 threes = 63 + 10
                                            0xFF, 3, 0xD1, 3};                     // row 1: 80 = 63 + 17
    ASSERT_EQ(f.size(), 128 + data.size() + 769);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), f.begin() + 128));
    // The pixel data is followed by the byte 12 and then 768 palette bytes, each 6-bit value
    // scaled by 4. Entry 1's blue is 5, which becomes 20.
    EXPECT_EQ(f[128 + data.size()], 12);
    EXPECT_EQ(f[128 + data.size() + 1 + 5], 5 * 4);
}

TEST(Images, MapLayout) {
    // The expected file is a fixed 1394-byte header followed by the raw pixels. The 6-bit palette
    // starts at byte 48 unscaled, so 63 stays 63, and the last pixel lands at 1394+5.
    TempDir dir;
    fresh();
    plat.paleta[0] = 63;
    std::uint8_t px[6] = {1, 2, 3, 4, 5, 6};
    std::string file = (dir.path / "t.map").string();
    ASSERT_EQ(P::graba_MAP(px, 3, 2, file.c_str()), 0);
    auto f = slurp(file);
    ASSERT_EQ(f.size(), 1394u + 6u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 3), "map");
    EXPECT_EQ(f[3], 0x1A);
    EXPECT_EQ(f[8], 3);
    EXPECT_EQ(f[10], 2);
    EXPECT_EQ(f[12], 1);
    EXPECT_EQ(f[48], 63);
    EXPECT_EQ(f[816 + 36 * 2], 16);
    EXPECT_EQ(f[816 + 36 * 2 + 4], 32);
    EXPECT_EQ(f[816 + 36 * 15 + 35], 240);
    EXPECT_EQ(f[1392], 0);
    EXPECT_EQ(f[1394 + 5], 6);
}

// KEMDX_SCREENSHOT_FORMAT=png: an indexed PNG with the screen's size and palette.
TEST(Images, PngScreenshots) {
    // Snapshots are written into the current directory. The test switches into the temporary
    // directory and back, and unsets the variable so later snapshots return to PCX.
    TempDir dir;
    fresh();
    ASSERT_TRUE(P::alloc_screens(320, 200));
    plat.copia[0] = 7;
    plat.paleta[3 * 7] = 63;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    setenv("KEMDX_SCREENSHOT_FORMAT", "png", 1);
    P::snapshot(plat.copia.data());
    unsetenv("KEMDX_SCREENSHOT_FORMAT");
    ASSERT_EQ(chdir(cwd), 0);
    std::ifstream in(dir.path / "SNAP0000.PNG", std::ios::binary);
    std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The minimum size is the 8-byte signature, plus a 25-byte IHDR chunk (length, type, 13 data
    // bytes, CRC), plus a 780-byte PLTE chunk (12 bytes of framing around 768 colours).
    ASSERT_GT(png.size(), 8u + 25 + 780);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ(std::memcmp(png.data() + 12, "IHDR", 4), 0);
    EXPECT_EQ(png[16 + 2] * 256 + png[16 + 3], 320);  // width
    EXPECT_EQ(png[20 + 2] * 256 + png[20 + 3], 200);  // height
    EXPECT_EQ(png[24], 8);                            // bits
    EXPECT_EQ(png[25], 3);                            // indexed
    EXPECT_EQ(std::memcmp(png.data() + 37, "PLTE", 4), 0);
    EXPECT_EQ(png[41 + 3 * 7], 255);                  // 6-bit 63 becomes 255
}

// Pictures that cannot be written say so on stderr: a recording once, not every frame.
TEST(Images, WriteFailuresAreSaid) {
    // Three failed frames must produce exactly one message. Its text starts at offset 0, and no
    // second "kemdx:" appears after it. end_of_run writes the KEMDX_DUMP file and reports its own
    // failure separately.
    fresh();
    ASSERT_TRUE(P::alloc_screens(320, 200));
    setenv("KEMDX_RECORD_DIR", "/proc/no-such-folder/frames", 1);
    testing::internal::CaptureStderr();
    for (int k = 0; k < 3; k++) P::record_frame(plat.copia.data(), k);
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("KEMDX_RECORD_DIR");
    EXPECT_EQ(err.find("kemdx: cannot write the recording \"/proc/no-such-folder/frames\": "), 0u) << err;
    EXPECT_EQ(err.find("kemdx:", 1), std::string::npos) << err;

    setenv("KEMDX_DUMP", "/proc/no-such-folder/last.pcx", 1);
    testing::internal::CaptureStderr();
    P::end_of_run();
    err = testing::internal::GetCapturedStderr();
    unsetenv("KEMDX_DUMP");
    EXPECT_NE(err.find("kemdx: cannot write the dump \"/proc/no-such-folder/last.pcx\""), std::string::npos) << err;
}

TEST(Images, SnapshotsTakeTheNextFreeName) {
    // Each snapshot takes the lowest unused SNAPnnnn number. After SNAP0001 is deleted, the fourth
    // call refills that gap and SNAP0003 never appears.
    TempDir dir;
    fresh();
    ASSERT_TRUE(P::alloc_screens(320, 200));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    for (int k = 0; k < 3; k++) P::snapshot(plat.copia.data());
    std::filesystem::remove(dir.path / "SNAP0001.PCX");
    P::snapshot(plat.copia.data());
    ASSERT_EQ(chdir(cwd), 0);
    for (const char* n : {"SNAP0000.PCX", "SNAP0001.PCX", "SNAP0002.PCX"})
        EXPECT_TRUE(std::filesystem::exists(dir.path / n)) << n;
    EXPECT_FALSE(std::filesystem::exists(dir.path / "SNAP0003.PCX"));
}

// --- window layout ---

TEST(Layout, LargestWholeMultipleLetterboxed) {
    // Worked case: 320x200 fits three times in 1024x768, giving 960x600 centred at ((1024-960)/2,
    // (768-600)/2) = (32, 84). With aspect on, the height counts as 240, so ×3 gives 960x720 at
    // y=24. A picture of 2000x999 is scaled by 800/2000, so its height is 399 and it is centred at
    // (600-399)/2 = 100.
    struct Case {
        int out_w, out_h, w, h;
        bool aspect;
        P::Rect want;
    } cases[] = {
        {1024, 768, 320, 200, false, {32, 84, 960, 600}},
        {1024, 768, 320, 200, true, {32, 24, 960, 720}},    // 4:3
        {1920, 1080, 320, 400, true, {320, 60, 1280, 960}},  // 320 x 400 is shown 4:3 as well
        {1920, 1080, 640, 480, true, {320, 60, 1280, 960}}, // aspect leaves other modes alone
        {800, 600, 2000, 999, false, {0, 100, 800, 399}},    // bigger than the area: shrunk, shape kept
        {320, 200, 320, 200, false, {0, 0, 320, 200}},
    };
    for (const Case& c : cases) {
        P::Rect r = P::fit_picture(c.out_w, c.out_h, c.w, c.h, c.aspect);
        EXPECT_EQ(r.x, c.want.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.want.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.w, c.want.w) << c.w << "x" << c.h;
        EXPECT_EQ(r.h, c.want.h) << c.w << "x" << c.h;
    }
}

TEST(Layout, WindowFitsTheDesktop) {
    struct Case {
        // A scale of 0 lets window_size choose. Every expected automatic size stays within nine
        // tenths of the desktop. On 1920x1080 the result is ×4 (1280x800), not ×5 (1600x1000). On
        // 3840x2160 it is ×6. The 2000x999 picture on 1024x768 shrinks to 921 wide and 460 high,
        // keeping its shape.
        int desk_w, desk_h, w, h, scale;
        bool aspect;
        int ww, wh;
    } cases[] = {
        {1920, 1080, 320, 200, 0, false, 1280, 800},
        {1920, 1080, 320, 200, 0, true, 1280, 960},
        {1024, 768, 640, 480, 0, false, 640, 480},
        {1920, 1080, 320, 200, 2, false, 640, 400},
        {1024, 768, 2000, 999, 0, false, 921, 460},
        {3840, 2160, 376, 282, 0, false, 2256, 1692},
    };
    for (const Case& c : cases) {
        P::VideoOptions o;
        o.scale = c.scale;
        o.aspect = c.aspect;
        int ww = 0, wh = 0;
        P::window_size(c.desk_w, c.desk_h, c.w, c.h, o, &ww, &wh);
        EXPECT_EQ(ww, c.ww) << c.w << "x" << c.h;
        EXPECT_EQ(wh, c.wh) << c.w << "x" << c.h;
    }
}

// --- keys and frame rate ---

TEST(Keys, ScanCodesByPosition) {
    // SDL scancodes map by key position to PC set-1 codes. Left and right Ctrl share 29, and
    // keypad Enter shares Return's 28. Keys with no entry, and values outside SDL's range in
    // either direction, give 0.
    struct Case {
        SDL_Scancode sdl;
        int pc;
    } cases[] = {{SDL_SCANCODE_ESCAPE, 1}, {SDL_SCANCODE_A, 30},      {SDL_SCANCODE_Q, 16},
                 {SDL_SCANCODE_RETURN, 28}, {SDL_SCANCODE_KP_ENTER, 28}, {SDL_SCANCODE_LCTRL, 29},
                 {SDL_SCANCODE_RCTRL, 29}, {SDL_SCANCODE_BACKSLASH, 53}, {SDL_SCANCODE_PRINTSCREEN, 55},
                 {SDL_SCANCODE_RIGHT, 77}, {SDL_SCANCODE_F12, 88},     {SDL_SCANCODE_KP_5, 0},
                 {SDL_SCANCODE_LGUI, 0}};
    for (const Case& c : cases) EXPECT_EQ(P::scan_code_of(c.sdl), c.pc) << c.sdl;
    EXPECT_EQ(P::scan_code_of(-1), 0);
    EXPECT_EQ(P::scan_code_of(100000), 0);
}

TEST(FrameRate, Clamps) {
    struct Case {
        int fps, skip, want_fps, want_skip;
    } cases[] = {{0, 0, 4, 0}, {3, 1, 4, 1}, {1000, 50, 100, 10}, {30, -5, 30, 0}, {-2147483647 - 1, 10, 4, 10}};
    for (const Case& c : cases) {
        EXPECT_EQ(kemdx::runtime::set_fps_values(c.fps, c.skip), c.want_fps);
        EXPECT_EQ(kemdx::vm::vm.max_saltos, c.want_skip);
        EXPECT_EQ(kemdx::vm::vm.dfps, c.want_fps);
        EXPECT_DOUBLE_EQ(kemdx::vm::vm.ireloj, 100.0 / c.want_fps);
    }
}

}  // namespace
