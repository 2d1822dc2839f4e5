// Mode-7 windows: the sine and cosine tables, the floor against a plain
// pixel-by-pixel model at many angles, heights, horizons and focal lengths
// (with the outside colour and the repeated outside graphic), the processes
// standing on the floor in depth order, bad input, and whole frames.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "library/library.h"
#include "platform/platform.h"
#include "render2d/render2d.h"
#include "render2d/scroll.h"
#include "tests/res_helpers.h"
#include "vm/functions.h"
#include "vm/vm.h"

namespace R = kemdx::render2d;
namespace lib = kemdx::library;
namespace mm = kemdx::mm;
namespace L = kemdx::mm::loc;
using kemdx::platform::plat;
using kemdx::vm::vm;

namespace {

// A small screen for the tests. mark fills it first, so a pixel no routine touched still reads
// 0xEE, a colour noise never produces.
constexpr int SW = 160, SH = 120;
constexpr std::uint8_t mark = 0xEE;
// The word address of process block 0; block k sits k * iloc_len words further on.
constexpr std::int32_t first_block = 2001;

// Pushes the arguments from stack slot 1 upward, runs the routine, and returns the word it leaves
// on top.
std::int32_t call(void (*fn)(), std::vector<std::int32_t> a) {
    vm.sp = 0;
    for (std::int32_t v : a) vm.pila[++vm.sp] = v;
    fn();
    return vm.pila[vm.sp];
}

int add_map(int w, int h, const std::vector<std::uint8_t>& px, int cx = -2, int cy = 0) {
    // The default cx of -2 means no control points. The block is built with cx 0 and the four
    // bytes at offset 60 are cleared.
    std::uint8_t* rec = lib::new_map_block(w, h, cx < -1 ? 0 : cx, cy);
    if (cx < -1) std::memset(rec + 60, 0, 4);  // no control points
    lib::Graphic g = lib::graphic_of(rec);
    std::memcpy(g.pixels, px.data(), px.size());
    // Returns the code lib::add_map gives the graphic.
    return lib::add_map(rec);
}

std::vector<std::uint8_t> noise(int w, int h, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h);
    // Colours 1..200 from a seeded generator. They are never 0 or mark, and are the same for the
    // same seed.
    for (auto& b : p) b = static_cast<std::uint8_t>(1 + rng() % 200);
    return p;
}

// A full turn is 4096 entries and full scale is 1 << 24. So seno[1024] is 16777216, and seno[1] is
// 2^24 times the sine of 2π/4096, 25736. Entry 4096 repeats entry 0. The loop requires every
// quarter to mirror the first bit for bit.
TEST(Mode7Tables, ExactValues) {
    R::init_sin_cos();
    EXPECT_EQ(R::win.seno[1024], 16777216);
    EXPECT_EQ(R::win.coseno[2048], -16777216);
    EXPECT_EQ(R::win.seno[1], 25736);
    EXPECT_EQ(R::win.seno[0], 0);
    EXPECT_EQ(R::win.seno[4096], 0);
    EXPECT_EQ(R::win.coseno[4096], 16777216);
    EXPECT_EQ(R::win.seno[3072], -16777216);
    for (int i = 1; i < 1024; i++) {
        EXPECT_EQ(R::win.seno[2048 - i], R::win.seno[i]);
        EXPECT_EQ(R::win.seno[4096 - i], -R::win.seno[i]);
        EXPECT_EQ(R::win.coseno[1024 - i], R::win.seno[i]);
        EXPECT_EQ(R::win.coseno[3072 + i], R::win.seno[i]);
    }
}

// Each test gets 6000 words of memory plus the area above it. Process blocks start at first_block
// with none alive, since id_end is one block below the first. The screen is a blank SW x SH, and
// errors are ignored so bad input returns instead of stopping.
struct Unit : testing::Test {
    std::vector<std::int32_t> words;
    void SetUp() override {
        kemdx::vm::reset();
        words.assign(6000 + mm::above_words, 0);
        kemdx::vm::attach_mem(words.data(), 6000);
        vm.ignore_errors = 1;
        vm.iloc_len = L::count;
        vm.id_init = vm.id_start = first_block;
        vm.id_end = first_block - vm.iloc_len;
        lib::reset();
        plat = kemdx::platform::Platform{};
        plat.vga_an = SW;
        plat.vga_al = SH;
        plat.copia.assign(SW * SH, mark);
        R::reset();
        // Every window's 7-word record starts with the same defaults, including focal length 256
        // in word 5. Tests change single words through rec.
        for (int i = 0; i < R::max_windows; i++) {
            std::int32_t* m = rec(i);
            m[0] = 256, m[2] = 32, m[3] = 64, m[5] = 256;
        }
    }
    void TearDown() override {
        R::reset();
        lib::reset();
        kemdx::vm::reset();
    }
    std::int32_t* rec(int n) { return &vm.mem[mm::m7 + 7 * n]; }
    // Process block k (0 = the first), alive, at (x, y).
    std::int32_t* block(int k, int coord, int x, int y) {
        // id_end is raised so the scan of process blocks reaches this one.
        const std::int32_t p = first_block + k * vm.iloc_len;
        vm.id_end = std::max(vm.id_end, p);
        std::int32_t* b = &vm.mem[p];
        b[L::id] = p;
        b[L::status] = mm::st_alive;
        b[L::coord_type] = coord;
        b[L::x] = x;
        b[L::y] = y;
        b[L::size] = 100;
        b[L::m8_object] = -1;
        return b;
    }
    static std::uint8_t at(int x, int y) { return plat.copia[y * SW + x]; }
};

// The floor, one pixel at a time in 32-bit arithmetic.
std::vector<std::uint8_t> model_floor(std::vector<std::uint8_t> out, int wx, int wy, int an, int al,
                                      const std::vector<std::uint8_t>& map, int mw, int mh,
                                      const std::vector<std::uint8_t>* ext, int ew, int eh, std::uint8_t colour,
                                      std::int32_t ex, std::int32_t h, std::int32_t ey, int a, std::int32_t focus,
                                      std::int32_t horizon) {
    // w32 keeps the low 32 bits of a 64-bit result as a signed value, and fm multiplies two 16.16
    // values.
    auto w32 = [](std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); };
    auto fm = [&](std::int32_t p, std::int32_t q) { return w32((static_cast<std::int64_t>(p) * q) >> 16); };
    // F is the focal distance in 16.16, an * focus / 320: a 120-pixel window with focus 256 gives
    // 96 << 16. Lx is the left edge, half the width left of centre.
    const std::int32_t F = w32(static_cast<std::int64_t>(w32(static_cast<std::int64_t>(an) * focus / 320)) * 65536);
    const std::int32_t Lx = w32(-static_cast<std::int64_t>(an >> 1) * 65536);
    for (int r = 0; r < al; r++) {
        const std::int64_t d = static_cast<std::int64_t>(horizon) - r - 1;
        // With d = horizon - r - 1, a positive height draws rows from horizon down (horizon 100
        // starts at row 100). A negative height draws rows above horizon - 1, and height 0 draws
        // nothing.
        if (!((h > 0 && d < 0) || (h < 0 && d > 0))) continue;
        // z is the floor distance for the row: height 32 * 16384 at d -1 gives z 524288.
        const std::int64_t z = -static_cast<std::int64_t>(h) / d;
        // A and B are the 16.16 steps in u and v per screen pixel, with the tables' 1 << 24 scale
        // shifted out. At angle 0, A is 0 and B equals z.
        const std::int32_t A = w32((static_cast<std::int64_t>(R::win.seno[a]) * z) >> 24);
        const std::int32_t B = w32((static_cast<std::int64_t>(R::win.coseno[a]) * z) >> 24);
        // u and v start at the row's left edge, offset by the camera position ex, ey.
        std::uint32_t u = static_cast<std::uint32_t>(w32(static_cast<std::int64_t>(fm(F, B)) + fm(A, Lx) + ex));
        std::uint32_t v = static_cast<std::uint32_t>(
            w32(static_cast<std::int64_t>(fm(Lx, B)) - w32(static_cast<std::int64_t>(fm(A, F)) + ey)));
        for (int i = 0; i < an; i++, u += static_cast<std::uint32_t>(A), v += static_cast<std::uint32_t>(B)) {
            const int sx = wx + i, sy = wy + r;
            const std::int32_t su = static_cast<std::int32_t>(u), sv = static_cast<std::int32_t>(v);
            std::uint8_t c;
            // Off the map, the outside graphic repeats by masking u and v with its size minus one,
            // which assumes power-of-two sizes. Without an outside graphic the pixel takes the
            // outside colour.
            if (su < 0 || sv < 0 || (su >> 16) > mw - 1 || (sv >> 16) > mh - 1)
                c = ext ? (*ext)[((sv >> 16) & (eh - 1)) * ew + ((su >> 16) & (ew - 1))] : colour;
            else
                c = map[(sv >> 16) * mw + (su >> 16)];
            // Pixels outside the screen are dropped, so regions partly off screen are modelled
            // too.
            if (sx >= 0 && sx < SW && sy >= 0 && sy < SH) out[sy * SW + sx] = c;
        }
    }
    return out;
}

// Four setups times twelve views, including wrapping extremes, must match the model pixel for
// pixel. The setups are no outside graphic, a 64 x 32 one, one 100 wide, and a region partly off
// screen. The 100-wide graphic is expected to act as no outside graphic, giving colour 77.
TEST_F(Unit, FloorMatchesThePixelModel) {
    const auto floorpx = noise(256, 192, 1);
    const auto extpx = noise(64, 32, 2);
    const int floor = add_map(256, 192, floorpx);
    const int ext = add_map(64, 32, extpx);
    const int bad_ext = add_map(100, 64, noise(100, 64, 3));  // 100 is not a power of two
    R::ren.region[1] = R::Region{10, 130, 5, 105};
    R::ren.region[2] = R::Region{-30, 100, 80, 150};  // partly off the screen
    struct Setup {
        int ext_code, region;
    } setups[] = {{0, 1}, {ext, 1}, {bad_ext, 1}, {ext, 2}};
    struct View {
        std::int32_t ex, h, ey, a, focus, horizon;
    } views[] = {
        {100 << 16, 32 * 16384, -(50 << 16), 0, 256, 40},    {128 << 16, 32 * 16384, -(96 << 16), 512, 256, 40},
        {128 << 16, 32 * 16384, -(96 << 16), 1024, 256, 0},  {-(40 << 16), 5 * 16384, 20 << 16, 2048, 512, 60},
        {300 << 16, 1000 * 16384, 0, 3000, 100, 90},          {10 << 16, -32 * 16384, -(10 << 16), 4096, 256, 60},
        {0, 16384, 0, 700, 0, 50},                            {0, 16384, 0, 100, 256, -20},
        {0, 16384, 0, 100, 256, 500},                         {INT_MAX - 5000, 32 * 16384, INT_MIN + 9, 1500, 256, 30},
        {INT_MIN, INT_MAX, INT_MAX, 3500, INT_MAX, 1},        {5 << 16, INT_MIN, 7 << 16, 2500, -256, 99},
    };
    for (const Setup& s : setups) {
        // Window 2 starts on the floor map with the setup's outside graphic and region.
        call(R::fn_start_mode7, {2, 0, floor, s.ext_code, s.region, 0});
        ASSERT_EQ(R::win.m7[2].on, 1);
        const R::Region& g = R::ren.region[s.region];
        // Only the power-of-two graphic counts as an outside graphic in the expectation.
        const bool use_ext = s.ext_code == ext;
        for (const View& v : views) {
            SCOPED_TRACE(testing::Message() << "ext " << s.ext_code << " region " << s.region << " a " << v.a
                                            << " h " << v.h << " horizon " << v.horizon);
            // Words 4, 5 and 6 of the window's record hold the horizon, focal length and outside
            // colour.
            rec(2)[4] = v.horizon;
            rec(2)[5] = v.focus;
            rec(2)[6] = 77;
            std::fill(plat.copia.begin(), plat.copia.end(), mark);
            R::pinta_modo7(2, v.ex, v.h, v.ey, v.a);
            const auto want = model_floor(std::vector<std::uint8_t>(SW * SH, mark), g.x0, g.y0, g.x1 - g.x0,
                                          g.y1 - g.y0, floorpx, 256, 192, use_ext ? &extpx : nullptr, 64, 32, 77,
                                          v.ex, v.h, v.ey, v.a, v.focus, v.horizon);
            ASSERT_EQ(plat.copia, want);
        }
    }
}

TEST_F(Unit, HorizonRowsAndOutsideRepeat) {
    // Height 32, horizon 100: rows 0..99 are left alone, row 100 is drawn.
    const int floor = add_map(16, 16, std::vector<std::uint8_t>(256, 9));
    std::vector<std::uint8_t> ring(64 * 64);
    // Colours 100..149 vary along both axes, so a repeat shows in x and in y.
    for (int i = 0; i < 64 * 64; i++) ring[i] = static_cast<std::uint8_t>(100 + (i % 64 + i / 64) % 50);
    const int ext = add_map(64, 64, ring);
    call(R::fn_start_mode7, {0, 0, floor, ext, 0, 100});
    R::pinta_modo7(0, 0, 32 * 16384, 0, 0);
    for (int y = 0; y < 100; y++) ASSERT_EQ(at(5, y), mark);
    for (int y = 100; y < SH; y++) ASSERT_NE(at(5, y), mark);
    // Far from the map every pixel comes from the outside graphic, which
    // repeats every 64 pixels of the floor in both directions.
    std::fill(plat.copia.begin(), plat.copia.end(), mark);
    R::pinta_modo7(0, 5000 << 16, 16384, 5000 << 16, 0);
    for (int y = 100; y < SH; y++)
        for (int x = 0; x < SW; x++) {
            const std::uint8_t c = at(x, y);
            ASSERT_TRUE(c >= 100 && c < 150) << x << "," << y;
        }
}

// The camera's angle word is reduced in place into 0..360000, with 360000 itself kept. So 720001
// becomes 1, -1 becomes 359999 and -360000 becomes 0.
TEST_F(Unit, CameraAngleIsBroughtIntoOneTurn) {
    add_map(16, 16, std::vector<std::uint8_t>(256, 9));
    call(R::fn_start_mode7, {0, 0, 1000, 0, 0, 60});
    std::int32_t* cam = block(0, 0, 8, 8);
    // Word 1 of window 0's record names the camera by its block id.
    rec(0)[1] = first_block;
    struct Case {
        std::int32_t in, out;
    } cases[] = {{360000, 360000}, {720001, 1}, {-1, 359999}, {-360000, 0}, {INT_MAX, INT_MAX % 360000},
                 {INT_MIN, INT_MIN % 360000 + 360000}, {0, 0}};
    for (const Case& c : cases) {
        cam[L::angle] = c.in;
        R::pinta_m7(0);
        EXPECT_EQ(cam[L::angle], c.out) << c.in;
    }
}

// A camera at (500, 500) looking along angle 0, a 40 x 40 figure of colour
// 250 (centred on the middle of its bottom row) and one of colour 251.
struct Figures : Unit {
    int near_code = 0, far_code = 0;
    std::int32_t* cam = nullptr;
    void SetUp() override {
        Unit::SetUp();
        add_map(64, 64, noise(64, 64, 5));
        near_code = add_map(40, 40, std::vector<std::uint8_t>(1600, 250));
        far_code = add_map(40, 40, std::vector<std::uint8_t>(1600, 251));
        // Window 0 has horizon 40. The camera is block 0 and figures take blocks 1 upward.
        call(R::fn_start_mode7, {0, 0, 1000, 0, 0, 40});
        cam = block(0, 0, 500, 500);
        rec(0)[1] = first_block;
    }
    // A figure is a block with coordinate type 2, standing on the floor and drawing the given
    // graphic code.
    std::int32_t* figure(int k, int code, int x, int y) {
        std::int32_t* b = block(k, 2, x, y);
        b[L::graph] = code;
        return b;
    }
};

// The near figure is 60 pixels ahead and the far one 200. Column 79, row 41 lies inside both
// boxes, so its colour tells which was drawn last.
TEST_F(Figures, NearerDrawnOverFartherStraightAheadInTheMiddle) {
    // The nearer figure first in block order, so only the depth order puts it on top.
    figure(1, near_code, 560, 500);
    figure(2, far_code, 700, 500);
    R::pinta_m7(0);
    // Near: depth 1984 -> screen y 48, scale 25 %: columns 75..84, rows 39..48.
    // Far: depth 4224 -> screen y 44, scale 12 %: columns 78..81, rows 40..43.
    EXPECT_EQ(at(79, 41), 250);
    EXPECT_EQ(at(75, 48), 250);
    EXPECT_EQ(at(84, 39), 250);
    EXPECT_NE(at(85, 45), 250);
    EXPECT_NE(at(74, 45), 250);
    // Swapped places: the other figure is now in front.
    vm.mem[first_block + L::count + L::x] = 700;
    vm.mem[first_block + 2 * L::count + L::x] = 560;
    R::pinta_m7(0);
    EXPECT_EQ(at(79, 41), 251);
}

// At equal depth the greater z is drawn first and so lies under. At equal z the earlier block is
// drawn first, so block 2's colour 251 ends on top.
TEST_F(Figures, EqualDepthGreaterZFirstThenBlockOrder) {
    std::int32_t* a = figure(1, near_code, 560, 500);
    std::int32_t* b = figure(2, far_code, 560, 500);
    a[L::z] = 0, b[L::z] = 5;  // b drawn first, a over it
    R::pinta_m7(0);
    EXPECT_EQ(at(79, 41), 250);
    a[L::z] = 5, b[L::z] = 0;
    R::pinta_m7(0);
    EXPECT_EQ(at(79, 41), 251);
    a[L::z] = b[L::z] = 0;  // the earlier block first
    R::pinta_m7(0);
    EXPECT_EQ(at(79, 41), 251);
}

// Neither figure may appear in the top 40 rows, yet painted is set for both.
TEST_F(Figures, TooCloseOrBehindIsNotDrawnAndBlocksKeepTheirWords) {
    std::int32_t* close = figure(1, near_code, 437, 500);   // 1 pixel ahead of the eye
    std::int32_t* behind = figure(2, near_code, 400, 500);
    // Copies blocks 1 and 2 at once, since they are adjacent.
    const std::vector<std::int32_t> before(close, close + 2 * L::count);
    R::pinta_m7(0);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < SW; x++) ASSERT_NE(at(x, y), 250);
    EXPECT_EQ(close[L::painted], 1);
    EXPECT_EQ(behind[L::painted], 1);
    // Only `painted` changes; the mode-8 words and the box stay as they were.
    for (int i = 0; i < 2 * L::count; i++)
        if (i != L::painted && i != L::count + L::painted) {
            EXPECT_EQ(close[i], before[i]) << i;
        }
}

// The angle table holds a view count and then one graphic code per view. The figure's view comes
// from its angle against the camera's, and a negative code picks the mirrored graphic by setting
// bit 0 of flags.
TEST_F(Figures, DirectionTableByView) {
    // Four views; a figure facing the same way as the camera shows view 1.
    const std::int32_t table = 5000;
    vm.mem[table] = 4;
    for (int i = 0; i < 4; i++) vm.mem[table + 1 + i] = i == 1 ? -far_code : near_code;
    std::int32_t* f = figure(1, 0, 560, 500);
    f[L::angle_table] = table;
    f[L::angle] = 0;
    R::pinta_m7(0);
    // The chosen code is written back to graph as a positive number, while angle stays as set.
    EXPECT_EQ(f[L::graph], far_code);
    EXPECT_EQ(f[L::flags] & 1, 1);  // a negative code mirrors
    EXPECT_EQ(f[L::angle], 0);
    EXPECT_EQ(at(79, 41), 251);
    // Turned 180000, the figure faces the camera and takes a near_code view.
    f[L::angle] = 180000;  // facing the camera
    R::pinta_m7(0);
    EXPECT_EQ(f[L::graph], near_code);
}

// Three hundred rounds with a fixed seed mix ordinary positions with extremes in every word the
// figures and the window read. Whatever is drawn, nothing may land outside region 3: columns
// 20..99 and rows 10..69.
TEST_F(Figures, ExtremeValuesStayInsideTheWindow) {
    R::ren.region[3] = R::Region{20, 100, 10, 70};
    call(R::fn_start_mode7, {0, 0, 1000, 0, 3, 30});
    const std::int32_t extremes[] = {INT_MIN, -100000, -1, 0, 1, 33, 100000, INT_MAX};
    std::mt19937 rng(3);
    for (int round = 0; round < 300; round++) {
        auto pick = [&] { return extremes[rng() % 8]; };
        for (int k = 1; k <= 4; k++) {
            std::int32_t* f = figure(k, near_code, rng() % 3 ? 500 + static_cast<int>(rng() % 400) - 200 : pick(),
                                     rng() % 3 ? 500 + static_cast<int>(rng() % 400) - 200 : pick());
            f[L::height] = pick();
            f[L::size] = rng() % 2 ? 100 : pick();
            f[L::resolution] = rng() % 3 ? 0 : pick();
            f[L::angle] = pick();
            f[L::graph] = rng() % 5 ? near_code : pick();
            f[L::file] = rng() % 5 ? 0 : pick();
        }
        rec(0)[2] = rng() % 2 ? 32 : pick();
        rec(0)[3] = pick();
        rec(0)[4] = pick();
        rec(0)[5] = rng() % 2 ? 256 : pick();
        cam[L::resolution] = rng() % 3 ? 0 : pick();
        cam[L::angle] = pick();
        std::fill(plat.copia.begin(), plat.copia.end(), mark);
        R::pinta_m7(0);
        for (int y = 0; y < SH; y++)
            for (int x = 0; x < SW; x++)
                if (x < 20 || x >= 100 || y < 10 || y >= 70) {
                    ASSERT_EQ(at(x, y), mark) << x << "," << y << " " << round;
                }
    }
}

TEST_F(Unit, StartAndStopRules) {
    const int floor = add_map(16, 16, std::vector<std::uint8_t>(256, 9));
    const int ext = add_map(64, 64, std::vector<std::uint8_t>(4096, 3));
    // Only the outside graphic given: it becomes the floor, with no outside.
    call(R::fn_start_mode7, {4, 0, 0, ext, 0, 33});
    EXPECT_EQ(R::win.m7[4].floor_code, ext);
    EXPECT_EQ(R::win.m7[4].ext_code, 0);
    EXPECT_EQ(rec(4)[4], 33);
    EXPECT_EQ(R::layers.im7[4].active, 1);
    // Errors leave the window stopped.
    R::ren.region[3] = R::Region{30, 10, 0, 20};  // inverted
    struct Case {
        std::vector<std::int32_t> a;
    } cases[] = {{{4, 0, floor, 0, 32, 0}}, {{4, 64, floor, 0, 0, 0}}, {{4, 0, 2000, 0, 0, 0}},
                 {{4, 7, 1, 0, 0, 0}},      {{4, 0, 0, 0, 0, 0}},      {{4, 0, 1500, 1600, 0, 0}},
                 {{4, 0, floor, 0, 3, 0}}};
    for (const Case& c : cases) {
        // Starting the window first means each bad call must also switch a running window off and
        // deactivate its layer.
        call(R::fn_start_mode7, {4, 0, floor, 0, 0, 0});
        EXPECT_EQ(call(R::fn_start_mode7, c.a), 0);
        EXPECT_EQ(R::win.m7[4].on, 0);
        EXPECT_EQ(R::layers.im7[4].active, 0);
    }
    // Window 10 is refused with 0, and stop_mode7(-1) answers -1.
    EXPECT_EQ(call(R::fn_start_mode7, {10, 0, floor, 0, 0, 0}), 0);
    EXPECT_EQ(call(R::fn_stop_mode7, {-1}), -1);
    // Stopping removes the floor processes no other window shows.
    call(R::fn_start_mode7, {4, 0, floor, 0, 0, 0});
    call(R::fn_start_mode7, {6, 0, floor, 0, 0, 0});
    std::int32_t* a = block(1, 2, 0, 0);
    std::int32_t* b = block(2, 2, 0, 0);
    // Bit n of window_mask marks a process shown in window n.
    a[L::window_mask] = 1 << 4;
    b[L::window_mask] = 1 << 6;
    // Stopping window 4 kills block 1, shown only there, and leaves block 2, shown in window 6.
    call(R::fn_stop_mode7, {4});
    EXPECT_EQ(a[L::status], mm::st_killed);
    EXPECT_EQ(b[L::status], mm::st_alive);
}

// Each program makes one bad call with errors not ignored. The run must end with status 26, and
// the message must name the error number: window 10 gives error 131.
TEST(Mode7Errors, Numbers) {
    struct Case {
        std::string calls;
        int error;
    } cases[] = {
        {"    PUSH4 10, 0, 1, 0\n    PUSH2 0, 0\n    CALLFDROP start_mode7\n", 131},
        {"    PUSH4 0, 0, 1, 0\n    PUSH2 32, 0\n    CALLFDROP start_mode7\n", 108},
        {"    PUSH4 0, 10, 10, 5\n    PUSH 0\n    CALLFDROP define_region\n"
         "    PUSH4 0, 0, 1, 0\n    PUSH2 0, 0\n    CALLFDROP start_mode7\n", 146},
        {"    PUSH4 0, 64, 1, 0\n    PUSH2 0, 0\n    CALLFDROP start_mode7\n", 109},
        {"    PUSH4 0, 0, -1, 0\n    PUSH2 0, 0\n    CALLFDROP start_mode7\n", 110},
        {"    PUSH4 0, 3, 1, 0\n    PUSH2 0, 0\n    CALLFDROP start_mode7\n", 111},
        {"    PUSH4 0, 0, 1500, 0\n    PUSH2 0, 0\n    CALLFDROP start_mode7\n", 132},
        {"    PUSH 10\n    CALLFDROP stop_mode7\n", 131},
    };
    for (const Case& c : cases) {
        auto o = kemdx::test::run("main:\n    TYPE 1\n    PARAMS 0\n" + c.calls + "    PUSH 0\n    CALLF exit\n");
        EXPECT_EQ(o.status, 26) << c.calls;
        EXPECT_NE(o.err.find("error " + std::to_string(c.error) + " "), std::string::npos) << o.err;
    }
}

// A whole frame: a floor seen by a camera process, a figure standing on it.
class Mode7Frames : public kemdx::test::InTempDir {};

// The floor alternates colours 1 and 2 in 16-pixel squares, and the figure is a 40 x 40 block of
// 250. Both go into m.fpg with a ramp palette.
TEST_F(Mode7Frames, FloorAndFigureThroughTheFrameCycle) {
    kemdx::formats::Image floor, fig;
    floor.code = 1, floor.width = 256, floor.height = 256;
    // i % 256 / 16 is the column square and i / 4096 the row square, 256 * 16 pixels per band. So
    // the squares alternate in both directions.
    for (int i = 0; i < 256 * 256; i++) floor.pixels.push_back(static_cast<std::uint8_t>(1 + (i % 256 / 16 + i / 4096) % 2));
    fig.code = 2, fig.width = 40, fig.height = 40;
    fig.pixels.assign(1600, 250);
    auto pal = kemdx::test::ramp_palette();
    put("m.fpg", kemdx::formats::make_fpg({floor, fig}, pal.data()));
    // The program loads the file and starts window 0 with horizon 100. It names the camera process
    // in m7+1 and places a figure 60 pixels ahead of it. It then runs one frame, stops the window
    // and saves the figure's status in r.
    const std::string src =
        ".global gfile\n.global cam\n.global fig\n.global r[2]\n.string fname, 16, \"m.fpg\"\n"
        "main:\n    TYPE 1\n    PARAMS 0\n    PUSH gfile\n    PUSH fname\n    CALLF load_fpg\n    ASSIGNDROP\n"
        "    PUSH4 0, 0, 1, 0\n    PUSH2 0, 100\n    CALLFDROP start_mode7\n"
        "    PUSH cam\n    CALLP camera\n    ASSIGNDROP\n"
        "    PUSH m7+1\n    PUSHGLOBAL cam\n    ASSIGNDROP\n"
        "    PUSH fig\n    CALLP figure\n    ASSIGNDROP\n"
        "    FRAME\n"
        "    PUSH 0\n    CALLFDROP stop_mode7\n"
        "    PUSH r\n    PUSHGLOBAL fig\n    PUSH status\n    ADD\n    LOAD\n    ASSIGNDROP\n"
        "    PUSH 0\n    CALLF exit\n"
        ".process camera, 2\n    PARAMS 0\n"
        "    PUSHLOCALADDR x\n    PUSH 128\n    ASSIGNDROP\n"
        "    PUSHLOCALADDR y\n    PUSH 128\n    ASSIGNDROP\n"
        "c:\n    FRAME\n    JUMP c\n"
        ".process figure, 3\n    PARAMS 0\n"
        "    PUSHLOCALADDR coord_type\n    PUSH 2\n    ASSIGNDROP\n"
        "    PUSHLOCALADDR file\n    PUSHGLOBAL gfile\n    ASSIGNDROP\n"
        "    PUSHLOCALADDR graph\n    PUSH 2\n    ASSIGNDROP\n"
        "    PUSHLOCALADDR x\n    PUSH 188\n    ASSIGNDROP\n"
        "    PUSHLOCALADDR y\n    PUSH 128\n    ASSIGNDROP\n"
        "f:\n    FRAME\n    JUMP f\n";
    auto o = kemdx::test::run(src, 5);
    ASSERT_EQ(o.status, 0) << o.err;
    auto at = [](int x, int y) { return plat.copia[y * plat.vga_an + x]; };
    for (int x : {0, 100, 319}) EXPECT_EQ(at(x, 50), 0);  // above the horizon: the background
    for (int x : {0, 100, 319}) {
        const std::uint8_t c = at(x, 199);
        EXPECT_TRUE(c == 1 || c == 2) << x;
    }
    EXPECT_EQ(at(160, 105), 250);  // the figure straight ahead, in the middle
    // Stopping window 0 killed the figure standing on its floor.
    EXPECT_EQ(o.word("r"), mm::st_killed);
}

}  // namespace
