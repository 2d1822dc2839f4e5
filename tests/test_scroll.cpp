// Scroll windows: views moved a column or row at a time against a full redraw
// over long random walks (one and two planes, repeating and clamped, small and
// large steps, tiny and extreme maps), the run table, the composition, the
// camera rule, the errors, and whole frames with processes in windows.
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
using kemdx::platform::plat;
using kemdx::vm::vm;

namespace {

constexpr int SW = 160, SH = 120;  // screen of the unit tests
// Filled into the screen copy before a draw, so any pixel the draw touches outside its window
// differs from this value.
constexpr std::uint8_t outside_mark = 0xEE;
// Word index of the single camera process block. SetUp puts id_end one block below it, so the
// process range stays empty until camera() raises id_end to it.
constexpr std::int32_t camera_block = 2001;

// Pushes the arguments into vm.pila[1..n], with sp ending on the last one, then runs the native
// function and returns whatever it left on top. ErrorsLeaveTheWindowStopped uses this to read 0
// from a failed start_scroll and the untouched argument from the other calls.
std::int32_t call(void (*fn)(), std::vector<std::int32_t> a) {
    vm.sp = 0;
    for (std::int32_t v : a) vm.pila[++vm.sp] = v;
    fn();
    return vm.pila[vm.sp];
}

// Builds a w x h map block with control point (cx, cy), copies px.size() bytes into its pixels
// (callers pass exactly w * h) and returns the code the library assigns. After lib::reset the
// codes start over, and UnloadedMapKeepsTheLastViewAndNewOneIsRead depends on that.
int add_map(int w, int h, const std::vector<std::uint8_t>& px, int cx = 0, int cy = 0) {
    std::uint8_t* rec = lib::new_map_block(w, h, cx, cy);
    lib::Graphic g = lib::graphic_of(rec);
    std::memcpy(g.pixels, px.data(), px.size());
    return lib::add_map(rec);
}

// Foreground rows of every kind: one run per pixel (far more than the stored
// runs), empty, short random runs, solid, noise.
std::vector<std::uint8_t> foreground(int w, int h, std::uint32_t seed) {
    // Fixed seeds make every run build identical maps, so a failing step number reproduces.
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; y++) {
        int left = 0;
        bool opaque = false;
        for (int x = 0; x < w; x++) {
            // Colours 1..200 are never 0, so a 0 in these maps appears only where a row kind chose
            // transparency.
            std::uint8_t c = static_cast<std::uint8_t>(1 + rng() % 200);
            // Row kind by y % 5: 0 alternates transparent and opaque, 1 is empty, 2 is random
            // runs, 3 is solid and 4 is per-pixel noise.
            switch (y % 5) {
            case 0: c = (x % 2) ? c : 0; break;
            case 1: c = 0; break;
            case 2:
                // When the counter runs out, a new length 0..5 is drawn and opacity flips. The
                // counter is tested before it is decremented, so each run covers length + 1
                // pixels, 1..6 in all.
                if (left-- <= 0) {
                    left = static_cast<int>(rng() % 6);
                    opaque = !opaque;
                }
                c = opaque ? c : 0;
                break;
            case 3: break;
            default: c = (rng() % 2) ? c : 0;
            }
            p[static_cast<std::size_t>(y) * w + x] = c;
        }
    }
    return p;
}

std::vector<std::uint8_t> noise(int w, int h, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h);
    // Unlike foreground, any byte 0..255 may appear here, including 0.
    for (auto& b : p) b = static_cast<std::uint8_t>(rng() % 256);
    return p;
}

// Positive modulo for negative coordinates: wrapped(-1, 100) and wrapped(-101, 100) are both 99,
// which is why a repeating plane at x = -1 starts with the map's last column.
std::int64_t wrapped(std::int64_t c, std::int64_t size) { return ((c % size) + size) % size; }

// Each test gets a fresh VM with 4000 attached words (the vector holds mm::above_words more), an
// empty library, a 160 x 120 screen copy filled with outside_mark, and default window records.
struct Unit : testing::Test {
    std::vector<std::int32_t> words;
    void SetUp() override {
        kemdx::vm::reset();
        words.assign(4000 + mm::above_words, 0);
        kemdx::vm::attach_mem(words.data(), 4000);
        // With this set, the Unit tests judge start_scroll's failures by return value and window
        // state. ScrollErrors checks the error numbers through whole programs, where a failure
        // ends the run with status 26.
        vm.ignore_errors = 1;
        vm.iloc_len = mm::loc::count;
        vm.id_init = vm.id_start = camera_block;
        // One block below id_start, which leaves the range of process blocks empty.
        vm.id_end = camera_block - vm.iloc_len;  // no process blocks unless a test adds one
        lib::reset();
        plat = kemdx::platform::Platform{};
        plat.vga_an = SW;
        plat.vga_al = SH;
        plat.copia.assign(SW * SH, outside_mark);
        R::reset();
        // Each window owns a 10-word record at mm::scroll + 10 * i. Word 2 is the background ratio
        // (200 here) and words 4 and 5 are the two camera regions (-1 for none), as CameraRule
        // exercises.
        for (int i = 0; i < R::max_windows; i++) {
            std::int32_t* s = &vm.mem[mm::scroll + 10 * i];
            s[0] = 512, s[2] = 200, s[4] = s[5] = -1;
        }
    }
    void TearDown() override {
        R::reset();
        lib::reset();
        kemdx::vm::reset();
    }
    // Record layout the tests use: [1] camera process, [2] ratio, [3] speed, [4] and [5] regions,
    // [6] [7] foreground x and y, [8] [9] background x and y.
    std::int32_t* rec(int n) { return &vm.mem[mm::scroll + 10 * n]; }
    // Turns the block at camera_block into a live process whose id equals its own index and
    // stretches id_end to include it. The caller sets x, y and resolution.
    std::int32_t* camera() {
        vm.id_end = camera_block;
        std::int32_t* b = &vm.mem[camera_block];
        b[mm::loc::id] = camera_block;
        b[mm::loc::status] = mm::st_alive;
        return b;
    }
    // Renders plane p of window n through the library into a buffer sized from the window itself,
    // apart from the screen copy.
    static std::vector<std::uint8_t> view(int n, int p) {
        const R::ScrollWindow& s = R::win.scroll[n];
        std::vector<std::uint8_t> v(static_cast<std::size_t>(s.an) * s.al);
        R::scroll_view(n, p, v.data());
        return v;
    }
};

// What a full redraw of a w x h map at (x, y) shows in an an x al window.
std::vector<std::uint8_t> expected_view(const std::vector<std::uint8_t>& map, int w, int h, std::int64_t x,
                                        std::int64_t y, int an, int al) {
    // Both coordinates go through wrapped, which models a repeating plane. For a clamped plane the
    // position already keeps the window inside the map, so the wrap changes nothing.
    std::vector<std::uint8_t> v(static_cast<std::size_t>(an) * al);
    for (int r = 0; r < al; r++)
        for (int i = 0; i < an; i++) v[static_cast<std::size_t>(r) * an + i] = map[wrapped(y + r, h) * w + wrapped(x + i, w)];
    return v;
}

// Expected position after a move: a repeating axis keeps any value, otherwise the value is clamped
// to 0..size - window. With size 100 and window 40, 70 gives 60 and -5 gives 0. A map shorter than
// its window always repeats on that axis, so a negative size - window never reaches this clamp in
// the walk.
std::int64_t clamped(std::int64_t p, bool repeats, int size, int window) {
    if (repeats) return p;
    if (p < 0) return 0;
    return p + window < size ? p : size - window;
}

// fw, fh and bw, bh are the foreground and background map sizes. flags goes to start_scroll
// unchanged, and two says whether a background plane is given.
struct WalkCase {
    int fw, fh, bw, bh, flags;
    bool two;
};

TEST_F(Unit, RandomWalkMatchesFullRedrawAtEveryStep) {
    // Flags 15 repeat both axes of both planes, 5 only x and 10 only y. The 23 x 13 and 1 x 1 maps
    // are smaller than the window and repeat anyway. 32768 x 1 is very wide and one row tall. 41 x
    // 31 and 40 x 30 are one more than and equal to the 40 x 30 window.
    const WalkCase cases[] = {
        {97, 61, 0, 0, 0, false},  {97, 61, 0, 0, 15, false},   {97, 61, 83, 71, 0, true},
        {97, 61, 83, 71, 15, true}, {97, 61, 83, 71, 5, true},  {23, 13, 17, 11, 0, true},
        {1, 1, 1, 1, 0, true},      {32768, 1, 5, 3, 0, true},  {41, 31, 40, 30, 10, true},
    };
    const int an = 40, al = 30;
    // Region 1 spans screen x 5..44 and y 7..36 (end values exclusive), which the full-frame check
    // below relies on.
    R::ren.region[1] = R::Region{5, 5 + an, 7, 7 + al};
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fw << "x" << c.fh << " " << c.bw << "x" << c.bh << " flags " << c.flags);
        // Resets the library so each case's maps get fresh codes.
        lib::reset();
        const auto fpx = foreground(c.fw, c.fh, 7);
        const auto bpx = c.two ? noise(c.bw, c.bh, 9) : std::vector<std::uint8_t>{};
        const int fg = add_map(c.fw, c.fh, fpx);
        const int bg = c.two ? add_map(c.bw, c.bh, bpx) : 0;
        // Window 3 in region 1, with the foreground code, background code (0 for none) and flags
        // taken from the case.
        call(R::fn_start_scroll, {3, 0, fg, bg, 1, c.flags});
        const R::ScrollWindow& s = R::win.scroll[3];
        ASSERT_EQ(s.on, c.two ? 2 : 1);
        // Expected repeat bits per plane. The foreground takes flags bits 0 (x) and 1 (y), the
        // background bits 2 and 3, and any axis whose map is shorter than the window is forced on.
        // For the 23 x 13 case both planes get 3 whatever the flags.
        const int wrap[2] = {c.flags | (c.fw < an ? 1 : 0) | (c.fh < al ? 2 : 0),
                             (c.flags >> 2) | (c.bw < an ? 1 : 0) | (c.bh < al ? 2 : 0)};
        // Reference positions kept by the test and compared with the library's after every move.
        std::int64_t pos[2][2] = {{0, 0}, {0, 0}};
        std::mt19937 rng(1234);
        // Seven in ten steps move -3..3. Two in ten move about half the window (for half 20,
        // -22..22). One in ten jumps up to three windows either way (-120..119 for a 40-wide
        // window).
        auto delta = [&](int half) -> std::int64_t {
            const int kind = static_cast<int>(rng() % 10);
            if (kind < 7) return static_cast<int>(rng() % 7) - 3;
            if (kind < 9) return static_cast<int>(rng() % (2 * half + 5)) - (half + 2);  // about half the window
            return static_cast<int>(rng() % (6 * an)) - 3 * an;
        };
        for (int step = 0; step < 400; step++) {
            for (int p = 0; p < s.on; p++) {
                const std::int64_t dx = delta(an / 2), dy = delta(al / 2);
                const int mw = p ? c.bw : c.fw, mh = p ? c.bh : c.fh;
                // The expected position is computed before the move, so both the coordinate and
                // the picture can be checked against it.
                pos[p][0] = clamped(pos[p][0] + dx, wrap[p] & 1, mw, an);
                pos[p][1] = clamped(pos[p][1] + dy, wrap[p] & 2, mh, al);
                R::move_scroll(3, p, dx, dy);
                ASSERT_EQ(s.plane[p].x, pos[p][0]) << "step " << step;
                ASSERT_EQ(s.plane[p].y, pos[p][1]) << "step " << step;
                const auto want = expected_view(p ? bpx : fpx, mw, mh, pos[p][0], pos[p][1], an, al);
                ASSERT_EQ(view(3, p), want) << "plane " << p << " step " << step << " d " << dx << "," << dy;
            }
            // The run table is checked once per step, after both planes have moved.
            ASSERT_TRUE(R::scroll_runs_consistent(3)) << "step " << step;
            // The record mirrors the planes after direct moves: word 6 holds the foreground x and
            // word 9 the background y.
            EXPECT_EQ(rec(3)[6], s.plane[0].x);
            EXPECT_EQ(rec(3)[9], s.plane[1].y);
            // Every 25 steps, a full draw into a freshly marked screen copy must leave everything
            // outside the window untouched. Inside, it must show the foreground pixel, unless that
            // pixel is 0 and a background plane exists, in which case the background pixel shows.
            if (step % 25 == 0) {
                std::fill(plat.copia.begin(), plat.copia.end(), outside_mark);
                R::draw_scroll(3);
                const auto f = view(3, 0);
                const auto b = c.two ? view(3, 1) : f;
                for (int y = 0; y < SH; y++)
                    for (int x = 0; x < SW; x++) {
                        const bool in = x >= 5 && x < 5 + an && y >= 7 && y < 7 + al;
                        // Window-relative index, read only when the pixel is inside.
                        const std::size_t k = static_cast<std::size_t>(y - 7) * an + (x - 5);
                        const std::uint8_t want = !in ? outside_mark : (!c.two || f[k]) ? f[k] : b[k];
                        ASSERT_EQ(plat.copia[y * SW + x], want) << x << "," << y << " step " << step;
                    }
            }
        }
        // Stopping turns every plane off and zeroes the foreground x in the record.
        call(R::fn_stop_scroll, {3});
        EXPECT_EQ(s.on, 0);
        EXPECT_EQ(rec(3)[6], 0);
    }
}

TEST_F(Unit, HalfWindowMoveAndOneMoreGiveTheSamePicture) {
    const auto fpx = noise(300, 200, 5);
    const int fg = add_map(300, 200, fpx);
    // With a 41 x 31 window, moves of 20 and 21 sit either side of half the width. d * 3 / 4 gives
    // 15 for 20 and 21 and -15 for -20 and -21, because integer division truncates toward zero.
    R::ren.region[2] = R::Region{0, 41, 0, 31};  // odd sizes: half is 20 and 15
    for (int d : {20, 21, -20, -21}) {
        // Restarting and placing the window at (100, 100) gives every move the same starting
        // state. That point is far enough from the 300 x 200 map's edges (100 + 21 + 41 < 300)
        // that no clamping interferes.
        call(R::fn_start_scroll, {0, 0, fg, 0, 2, 0});
        R::set_scroll(0, 0, 100, 100);
        R::move_scroll(0, 0, d, d * 3 / 4);
        EXPECT_EQ(view(0, 0), expected_view(fpx, 300, 200, 100 + d, 100 + d * 3 / 4, 41, 31)) << d;
    }
}

TEST_F(Unit, ClampingAndRepeatAtTheEdges) {
    const auto fpx = noise(100, 80, 2);
    const int fg = add_map(100, 80, fpx);
    // A 100 x 80 map under a 40 x 30 window can sit at x 0..60 and y 0..50 without repeating.
    R::ren.region[2] = R::Region{0, 40, 0, 30};
    struct Case {
        int flags, x, y, want_x, want_y;
    } cases[] = {{0, -5, -5, 0, 0}, {0, 70, 60, 60, 50}, {0, 59, 49, 59, 49}, {3, -1, -1, -1, -1}, {1, 1000, 1000, 1000, 50}};
    for (const Case& c : cases) {
        call(R::fn_start_scroll, {0, 0, fg, 0, 2, c.flags});
        // The position is written into the record as a program would write it. mover_scroll must
        // read it back, apply the edge rule and store the result.
        rec(0)[6] = c.x;
        rec(0)[7] = c.y;
        R::mover_scroll(0, true);
        EXPECT_EQ(rec(0)[6], c.want_x) << c.x;
        EXPECT_EQ(rec(0)[7], c.want_y) << c.y;
        EXPECT_EQ(view(0, 0), expected_view(fpx, 100, 80, c.want_x, c.want_y, 40, 30));
    }
    // A repeating plane at -1 shows the map's last column first.
    call(R::fn_start_scroll, {0, 0, fg, 0, 2, 1});
    // wrapped(-1, 100) is 99, so the first pixel of row 0 is fpx[99].
    R::set_scroll(0, 0, -1, 0);
    EXPECT_EQ(view(0, 0)[0], fpx[99]);
    // A map narrower than its window repeats although no flag asked for it.
    const int narrow = add_map(30, 80, noise(30, 80, 4));
    call(R::fn_start_scroll, {0, 0, narrow, 0, 2, 0});
    EXPECT_EQ(R::win.scroll[0].wrap & 1, 1);
}

TEST_F(Unit, BackGraphAloneIsTheOnlyPlane) {
    const auto bpx = noise(64, 64, 8);
    // The background map's control point (3, 4) becomes the window's starting position.
    const int bg = add_map(64, 64, bpx, 3, 4);
    R::ren.region[2] = R::Region{0, 20, 0, 10};
    // Foreground code 0 with a background given: the background becomes plane 0, and the window
    // has one plane.
    call(R::fn_start_scroll, {0, 0, 0, bg, 2, 0});
    EXPECT_EQ(R::win.scroll[0].on, 1);
    EXPECT_EQ(rec(0)[6], 3);  // control point 0 is the start position
    EXPECT_EQ(rec(0)[7], 4);
    EXPECT_EQ(view(0, 0), expected_view(bpx, 64, 64, 3, 4, 20, 10));
}

TEST_F(Unit, CameraRule) {
    const int fg = add_map(400, 300, noise(400, 300, 1));
    const int bg = add_map(400, 300, noise(400, 300, 3));
    // With 400 x 300 maps and this window, the foreground can sit at x 0..300 and y 0..220.
    R::ren.region[2] = R::Region{10, 110, 20, 100};   // the window: 100 x 80
    R::ren.region[3] = R::Region{40, 80, 40, 80};     // region1: free movement inside
    R::ren.region[4] = R::Region{20, 100, 30, 90};    // region2
    // Each case runs one mover_scroll step from (0, 0). Centred: camera (200, 150) less half the
    // window (50, 40) gives (150, 110), and ratio 200 puts the background at half of that, (75,
    // 55). Resolution 10 divides (2000, 1500) down to the same point. On screen the camera sits at
    // its map position plus the window origin (10, 20), so (45, 45) shows at (55, 65), inside
    // region1, and nothing moves. (100, 45) shows at (110, 65): the window moves 31 and the
    // background 31 / 2 = 15.
    struct Case {
        int x, y, resolution, region1, region2, speed, ratio;
        int want_x0, want_y0, want_x1, want_y1;
    } cases[] = {
        {200, 150, 0, -1, -1, 0, 200, 150, 110, 75, 55},    // centred; the background half as far
        {10, 10, 0, -1, -1, 0, 200, 0, 0, 0, 0},            // the map's edge stops it
        {2000, 1500, 10, -1, -1, 0, 100, 150, 110, 150, 110},  // resolution
        {45, 45, 0, 3, -1, 0, 200, 0, 0, 0, 0},             // on screen (55, 65): inside region1
        {100, 45, 0, 3, -1, 0, 200, 31, 0, 15, 0},          // (110, 65): 31 past region1's right edge
        {100, 45, 0, 3, 4, 5, 200, 11, 0, 5, 0},            // past region2 (x1 = 100): follows at once
        {60, 45, 0, -1, 4, 5, 200, 5, 5, 2, 2},             // inside region2: at most 5 a frame
        {200, 150, 0, -1, -1, 0, 0, 150, 110, 0, 0},        // ratio 0 stops the background
        {200, 150, 0, -1, -1, 0, -100, 150, 110, 0, 0},     // a negative ratio: clamped at 0
    };
    for (const Case& c : cases) {
        // Restarting resets all four positions, so each case's expectations count from (0, 0).
        call(R::fn_start_scroll, {1, 0, fg, bg, 2, 0});
        std::int32_t* b = camera();
        b[mm::loc::x] = c.x;
        b[mm::loc::y] = c.y;
        b[mm::loc::resolution] = c.resolution;
        rec(1)[1] = camera_block;
        rec(1)[2] = c.ratio;
        // Speed caps movement inside region2. The case at (60, 45) shows at (70, 65), 10 right of
        // and 5 below the window's centre (60, 60), yet moves only (5, 5). A camera past region2's
        // edge is followed at once.
        rec(1)[3] = c.speed;
        rec(1)[4] = c.region1;
        rec(1)[5] = c.region2;
        R::mover_scroll(1, true);
        EXPECT_EQ(rec(1)[6], c.want_x0) << c.x << "," << c.y;
        EXPECT_EQ(rec(1)[7], c.want_y0) << c.x << "," << c.y;
        EXPECT_EQ(rec(1)[8], c.want_x1) << c.x << "," << c.y;
        EXPECT_EQ(rec(1)[9], c.want_y1) << c.x << "," << c.y;
    }
    // The camera dies: the window stays where it is.
    vm.mem[camera_block + mm::loc::status] = mm::st_free;
    vm.mem[camera_block + mm::loc::x] = 300;
    const std::int32_t before = rec(1)[6];
    R::mover_scroll(1, true);
    EXPECT_EQ(rec(1)[6], before);
    // A one-pixel move with ratio 200 moves the background by 0.
    vm.mem[camera_block + mm::loc::status] = mm::st_alive;
    rec(1)[2] = 200, rec(1)[4] = rec(1)[5] = -1;
    vm.mem[camera_block + mm::loc::x] = 200, vm.mem[camera_block + mm::loc::y] = 150;
    R::mover_scroll(1, true);
    const std::int32_t bx = rec(1)[8];
    vm.mem[camera_block + mm::loc::x] = 201;
    R::mover_scroll(1, true);
    EXPECT_EQ(rec(1)[6], 151);
    EXPECT_EQ(rec(1)[8], bx);
}

TEST_F(Unit, InvertedRegionsAndExtremePositionsStayInside) {
    const int fg = add_map(50, 40, foreground(50, 40, 3));
    const int bg = add_map(1, 1, {7});
    // The window covers screen x 150..199 and y 100..149 of a 160 x 120 screen, so only its
    // top-left corner is visible.
    R::ren.region[2] = R::Region{150, 200, 100, 150};  // reaches past the screen
    R::ren.region[3] = R::Region{90, 10, 80, 5};       // inverted
    call(R::fn_start_scroll, {0, 0, fg, bg, 2, 0});
    ASSERT_EQ(R::win.scroll[0].on, 2);
    std::int32_t* b = camera();
    // The combinations cover camera coordinates at the integer limits, zero or negative
    // resolution, negative or minimum ratios, speeds equal to x, and region numbers out of range,
    // unset or inverted. Nothing may be drawn left of x 150 or above y 100, and the run table must
    // stay consistent.
    const std::int32_t extremes[] = {INT_MIN, -1, 0, 1, INT_MAX};
    for (std::int32_t x : extremes)
        for (std::int32_t r : {-1, 0, 3, 31, 32, INT_MIN}) {
            b[mm::loc::x] = x;
            b[mm::loc::y] = x == INT_MIN ? INT_MAX : -x;
            b[mm::loc::resolution] = r == 32 ? -1 : 0;
            rec(0)[1] = camera_block;
            rec(0)[2] = r == INT_MIN ? INT_MIN : -7;
            rec(0)[3] = x;
            rec(0)[4] = r;
            rec(0)[5] = r == 3 ? 3 : -1;
            std::fill(plat.copia.begin(), plat.copia.end(), outside_mark);
            R::draw_scroll(0);
            for (int y = 0; y < SH; y++)
                for (int xx = 0; xx < SW; xx++)
                    if (xx < 150 || y < 100) {
                        ASSERT_EQ(plat.copia[y * SW + xx], outside_mark);
                    }
            ASSERT_TRUE(R::scroll_runs_consistent(0));
        }
    // Positions the program writes at the ends of the range.
    rec(0)[1] = 0;
    // With no camera, the positions come straight from words 6..9. The background is a 1 x 1 map
    // of colour 7, so its 50 x 50 view is all 7 wherever the extreme position lands.
    for (std::int32_t x : extremes) {
        rec(0)[6] = x, rec(0)[7] = x, rec(0)[8] = x, rec(0)[9] = x == INT_MIN ? INT_MAX : -x;
        R::draw_scroll(0);
        EXPECT_EQ(view(0, 1), std::vector<std::uint8_t>(50 * 50, 7));
    }
}

TEST_F(Unit, UnloadedMapKeepsTheLastViewAndNewOneIsRead) {
    const int fg = add_map(60, 60, noise(60, 60, 11));
    R::ren.region[2] = R::Region{0, 20, 0, 20};
    call(R::fn_start_scroll, {0, 0, fg, 0, 2, 0});
    const auto before = view(0, 0);
    lib::reset();  // the program unloads every graphic
    rec(0)[6] = 10;
    // Drawing at a new position while the graphic is unloaded leaves the window's picture as it
    // was.
    R::draw_scroll(0);
    EXPECT_EQ(view(0, 0), before);
    const auto other = noise(30, 30, 12);
    ASSERT_EQ(add_map(30, 30, other), fg);  // a new graphic under the same code
    rec(0)[6] = 10;
    // The view is now read from the new 30 x 30 map at x 10, which fits without clamping since 10
    // + 20 = 30.
    R::draw_scroll(0);
    EXPECT_EQ(view(0, 0), expected_view(other, 30, 30, 10, 0, 20, 20));
}

TEST_F(Unit, ErrorsLeaveTheWindowStopped) {
    const int fg = add_map(60, 60, noise(60, 60, 11));
    // Region 2 has zero width and region 3 an inverted x range; start_scroll must refuse both.
    R::ren.region[2] = R::Region{5, 5, 0, 20};   // empty
    R::ren.region[3] = R::Region{30, 10, 0, 20};  // inverted
    struct Case {
        std::vector<std::int32_t> a;
    } cases[] = {{{10, 0, fg, 0, 0, 0}}, {{-1, 0, fg, 0, 0, 0}},  {{0, 0, fg, 0, 32, 0}}, {{0, 0, fg, 0, 2, 0}},
                 {{0, 64, fg, 0, 0, 0}}, {{0, 0, 2000, 0, 0, 0}}, {{0, 0, 0, -1, 0, 0}}, {{0, 5, 1, 0, 0, 0}},
                 {{0, 0, 0, 0, 0, 0}},   {{0, 0, 1999, 0, 0, 0}}, {{0, 0, fg, 0, 3, 0}}};
    // Every case must return 0 and, when the window number lies in 0..9, leave that window off.
    // The cases are: windows 10 and -1, region 32, the empty and inverted regions, a second
    // argument of 64 or 5, codes 2000 and 1999 with nothing loaded there, background -1, and no
    // map at all.
    for (const Case& c : cases) {
        EXPECT_EQ(call(R::fn_start_scroll, c.a), 0);
        if (c.a[0] >= 0 && c.a[0] < 10) {
            EXPECT_EQ(R::win.scroll[c.a[0]].on, 0);
        }
    }
    // A bad window number leaves the stack as it was, so the argument itself comes back.
    EXPECT_EQ(call(R::fn_stop_scroll, {77}), 77);
    EXPECT_EQ(call(R::fn_move_scroll, {-3}), -3);
    EXPECT_EQ(call(R::fn_refresh_scroll, {12}), 12);
}

// Error numbers, through whole programs.
TEST(ScrollErrors, Numbers) {
    // Each program makes the calls and then exits. An error must end the run with status 26 and
    // name its number on the error stream. The third case first defines region 0 at (10, 10) with
    // width 0 and height 5, then starts a window in it.
    struct Case {
        std::string calls;
        int error;
    } cases[] = {
        {"    PUSH4 10, 0, 1, 0\n    PUSH2 0, 0\n    CALLFDROP start_scroll\n", 107},
        {"    PUSH4 0, 0, 1, 0\n    PUSH2 32, 0\n    CALLFDROP start_scroll\n", 108},
        {"    PUSH4 0, 10, 10, 0\n    PUSH 5\n    CALLFDROP define_region\n"
         "    PUSH4 0, 0, 1, 0\n    PUSH2 0, 0\n    CALLFDROP start_scroll\n", 146},
        {"    PUSH4 0, 64, 1, 0\n    PUSH2 0, 0\n    CALLFDROP start_scroll\n", 109},
        {"    PUSH4 0, 0, 2000, 0\n    PUSH2 0, 0\n    CALLFDROP start_scroll\n", 110},
        {"    PUSH4 0, 3, 1, 0\n    PUSH2 0, 0\n    CALLFDROP start_scroll\n", 111},
        {"    PUSH4 0, 0, 1500, 0\n    PUSH2 0, 0\n    CALLFDROP start_scroll\n", 112},
        {"    PUSH 10\n    CALLFDROP stop_scroll\n", 107},
        {"    PUSH -1\n    CALLFDROP move_scroll\n", 107},
    };
    for (const Case& c : cases) {
        // Wraps the calls in a main process that exits with 0 if it gets that far.
        auto o = kemdx::test::run("main:\n    TYPE 1\n    PARAMS 0\n" + c.calls + "    PUSH 0\n    CALLF exit\n");
        EXPECT_EQ(o.status, 26) << c.calls;
        EXPECT_NE(o.err.find("error " + std::to_string(c.error) + " "), std::string::npos) << o.err;
    }
    // refresh_scroll on window 99 raises no error, and the program ends normally.
    auto o = kemdx::test::run("main:\n    TYPE 1\n    PARAMS 0\n    PUSH 99\n    CALLFDROP refresh_scroll\n"
                              "    PUSH 0\n    CALLF exit\n");
    EXPECT_EQ(o.status, 0) << o.err;
}

// --- whole frames ---

class ScrollFrames : public kemdx::test::InTempDir {
protected:
    // 1: 640 x 200 level, colour (x / 8 + y / 8) % 60 + 1 with a transparent
    // band; 2: 160 x 100 background of colour 100 + (x + y) % 50; 3: an
    // 8 x 8 figure of colour 250 centred on (4, 4).
    void SetUp() override {
        // The level, background and figure are written into s.fpg in a temporary directory. The
        // level and background pixels are kept to derive expected colours.
        InTempDir::SetUp();
        kemdx::formats::Image level, back, figure;
        level.code = 1, level.width = 640, level.height = 200;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 640; x++)
                level.pixels.push_back(static_cast<std::uint8_t>(y % 20 < 6 ? 0 : (x / 8 + y / 8) % 60 + 1));
        level.points = {{0, 0}};
        back.code = 2, back.width = 160, back.height = 100;
        for (int y = 0; y < 100; y++)
            for (int x = 0; x < 160; x++) back.pixels.push_back(static_cast<std::uint8_t>(100 + (x + y) % 50));
        back.points = {{0, 0}};
        figure.code = 3, figure.width = 8, figure.height = 8;
        figure.pixels.assign(64, 250);
        figure.points = {{4, 4}};
        levelpx = level.pixels;
        backpx = back.pixels;
        auto pal = kemdx::test::ramp_palette();
        put("s.fpg", kemdx::formats::make_fpg({level, back, figure}, pal.data()));
    }
    // Pixel of the screen copy at (x, y), with the row width taken from the current mode.
    static std::uint8_t at(int x, int y) { return plat.copia[y * plat.vga_an + x]; }
    std::vector<std::uint8_t> levelpx, backpx;
};

// Declares the globals the programs share and loads s.fpg into gfile before any scroll call.
std::string header() {
    return ".global gfile\n.global cam\n.global r[8]\n.string fname, 16, \"s.fpg\"\n"
           "main:\n    TYPE 1\n    PARAMS 0\n    PUSH gfile\n    PUSH fname\n    CALLF load_fpg\n    ASSIGNDROP\n";
}

TEST_F(ScrollFrames, CameraFollowsAWalkingProcessDrawnInItsWindow) {
    // A two-plane full-screen window 0 follows a figure walking right 8 pixels
    // a frame from (300, 100); the figure stays in the middle of the screen
    // until the level's right edge stops the window; the background moves
    // half as far.
    const std::string src = ".global left\n" + header() +
        "    PUSH4 0, 0, 1, 2\n    PUSH2 0, 0\n    CALLFDROP start_scroll\n"
        "    PUSH cam\n    CALLP walker\n    ASSIGNDROP\n"
        "    PUSH scroll+1\n    PUSHGLOBAL cam\n    ASSIGNDROP\n"
        "loop:\n    FRAME\n    PUSH left\n    PUSH 1\n    SUBASSIGN\n    PUSH 0\n    GT\n    JUMPF done\n    JUMP loop\n"
        "done:\n    PUSH 0\n    CALLF exit\n"
        ".process walker, 2\n    PARAMS 0\n"
        "    PUSHLOCALADDR coord_type\n    PUSH 1\n    ASSIGNDROP\n"
        "    PUSHLOCALADDR file\n    PUSHGLOBAL gfile\n    ASSIGNDROP\n"
        "    PUSHLOCALADDR graph\n    PUSH 3\n    ASSIGNDROP\n"
        "    PUSHLOCALADDR x\n    PUSH 300\n    ASSIGNDROP\n"
        "    PUSHLOCALADDR y\n    PUSH 100\n    ASSIGNDROP\n"
        "w:\n    FRAME\n    PUSHLOCALADDR x\n    PUSH 8\n    ADDASSIGN\n    DROP\n    JUMP w\n";
    // Each count rewrites the leading ".global left\n" (13 characters) into an initialised
    // counter, so the main loop runs that many frames. The run is allowed five frames more than
    // that.
    for (int frames : {1, 5, 30}) {
        std::string with_count = src;
        with_count.replace(0, 13, ".global left = " + std::to_string(frames) + "\n");
        auto o = kemdx::test::run(with_count, frames + 5);
        ASSERT_EQ(o.status, 0) << o.err;
        const std::int32_t cam = o.word("cam");
        const std::int32_t x = vm.mem[cam + mm::loc::x];
        const std::int32_t x0 = vm.mem[mm::scroll + 6], y0 = vm.mem[mm::scroll + 7];
        const std::int32_t x1 = vm.mem[mm::scroll + 8], y1 = vm.mem[mm::scroll + 9];
        // The window keeps the camera 160 pixels right of its left edge, clamped to 0..320 by the
        // 640-wide level. The background follows at half the foreground: 140 gives 70, 172 gives
        // 86 and the clamped 320 gives 160.
        EXPECT_EQ(x0, std::clamp(x - 160, 0, 320)) << frames;
        EXPECT_EQ(y0, 0);
        EXPECT_EQ(x1, frames == 1 ? 70 : frames == 5 ? 86 : 160) << frames;  // 140 / 2, then 4 a frame
        // The figure is drawn where the window shows its map position.
        const int sx = x - x0;
        EXPECT_EQ(at(sx, 100), 250) << frames;
        for (int y : {100, 110}) {
            // Six pixels left of the figure's centre lies just outside its 8 x 8 box (centre
            // -4..+3). Row 100 falls in the level's transparent band (100 % 20 < 6), so the
            // background shows there, while row 110 shows the level.
            const int mx = sx - 6;
            const std::uint8_t fg = levelpx[y * 640 + mx + x0];
            // The background repeats on both axes, hence the modulo by its 160 x 100 size.
            const std::uint8_t bg = backpx[((y + y1) % 100) * 160 + (mx + x1) % 160];
            EXPECT_EQ(at(mx, y), fg ? fg : bg) << frames << " " << y;
        }
    }
}

TEST_F(ScrollFrames, TwoWindowsOnOneScreenWithMasks) {
    // Window 1 on the left half shows the level at (10, 0), window 2 on the
    // right half the background alone at (0, 0); a figure with window_mask 4
    // shows only in window 2, clipped to it.
    const std::string src = header() +
        "    PUSH4 1, 0, 0, 160\n    PUSH 200\n    CALLFDROP define_region\n"
        "    PUSH4 2, 160, 0, 160\n    PUSH 200\n    CALLFDROP define_region\n"
        "    PUSH4 1, 0, 1, 0\n    PUSH2 1, 0\n    CALLFDROP start_scroll\n"
        "    PUSH4 2, 0, 0, 2\n    PUSH2 2, 0\n    CALLFDROP start_scroll\n"
        "    PUSH scroll+16\n    PUSH 10\n    ASSIGNDROP\n"
        "    PUSH cam\n    CALLP fig\n    ASSIGNDROP\n"
        "    FRAME\n    PUSH 0\n    CALLF exit\n"
        ".process fig, 2\n    PARAMS 0\n"
        "    PUSHLOCALADDR coord_type\n    PUSH 1\n    ASSIGNDROP\n"
        "    PUSHLOCALADDR window_mask\n    PUSH 4\n    ASSIGNDROP\n"
        "    PUSHLOCALADDR file\n    PUSHGLOBAL gfile\n    ASSIGNDROP\n"
        "    PUSHLOCALADDR graph\n    PUSH 3\n    ASSIGNDROP\n"
        "    PUSHLOCALADDR x\n    PUSH -2\n    ASSIGNDROP\n"
        "    PUSHLOCALADDR y\n    PUSH 50\n    ASSIGNDROP\n"
        "w:\n    FRAME\n    JUMP w\n";
    auto o = kemdx::test::run(src, 5);
    ASSERT_EQ(o.status, 0) << o.err;
    // Window 1 starts at screen x 0 with the level at x 10, so screen column x shows level column
    // x + 10.
    for (int y : {0, 50, 199})
        for (int x : {0, 100, 159}) EXPECT_EQ(at(x, y), levelpx[y * 640 + x + 10]) << x << "," << y;
    // The figure's left part is cut by window 2's edge, and not drawn in window 1.
    EXPECT_EQ(at(160, 50), 250);
    EXPECT_EQ(at(161, 50), 250);
    EXPECT_EQ(at(162, 50), backpx[50 * 160 + 2]);
    EXPECT_EQ(at(159, 50), levelpx[50 * 640 + 169]);
    // Screen row 150 is map row 150 of a 100-high background, so it wraps to row 50; screen column
    // 200 is map column 40.
    EXPECT_EQ(at(200, 150), backpx[50 * 160 + 40]);  // the background repeats vertically
}

TEST_F(ScrollFrames, StoppingAWindowRemovesProcessesOnlyItShowed) {
    const std::string src = header() +
        "    PUSH4 0, 0, 1, 0\n    PUSH2 0, 0\n    CALLFDROP start_scroll\n"
        "    PUSH cam\n    CALLP fig\n    ASSIGNDROP\n"
        "    FRAME\n"
        "    PUSH4 0, 0, 2, 0\n    PUSH2 0, 0\n    CALLFDROP start_scroll\n"
        "    PUSH r\n    PUSHGLOBAL cam\n    PUSH status\n    ADD\n    LOAD\n    ASSIGNDROP\n"
        "    FRAME\n    PUSH 0\n    CALLF exit\n"
        ".process fig, 2\n    PARAMS 0\n"
        "    PUSHLOCALADDR coord_type\n    PUSH 1\n    ASSIGNDROP\n"
        "w:\n    FRAME\n    JUMP w\n";
    // The second start_scroll restarts window 0 with map 2 after the figure, with coord_type 1,
    // has been shown in it. The figure's status, read right after, must be st_killed.
    auto o = kemdx::test::run(src, 5);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.word("r"), mm::st_killed);
}

TEST_F(ScrollFrames, SetModeStopsEveryWindow) {
    const std::string src = header() +
        "    PUSH4 0, 0, 1, 2\n    PUSH2 0, 0\n    CALLFDROP start_scroll\n"
        "    FRAME\n    PUSH 320240\n    CALLFDROP set_mode\n    FRAME\n    PUSH 0\n    CALLF exit\n";
    // After set_mode the window must be off, its layer inactive and its foreground plane buffer
    // empty.
    auto o = kemdx::test::run(src, 5);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(R::win.scroll[0].on, 0);
    EXPECT_EQ(R::layers.iscroll[0].active, 0);
    EXPECT_TRUE(R::win.scroll[0].plane[0].buf.empty());
}

}  // namespace
