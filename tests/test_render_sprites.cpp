// Sprite drawing on plain buffers: placement by the centre, mirrors, clipping
// on every side, translucency, scaling (against a straightforward model of the
// pixel walk), rotation, and bad input that must stay inside the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "library/library.h"
#include "platform/platform.h"
#include "render2d/render2d.h"
#include "vm/vm.h"

namespace R = kemdx::render2d;
namespace lib = kemdx::library;
using kemdx::platform::ghost;

namespace {

constexpr int BW = 64, BH = 48;

std::uint64_t fnv(const std::vector<std::uint8_t>& v) {
    std::uint64_t x = 1469598103934665603ull;
    for (std::uint8_t b : v) x = (x ^ b) * 1099511628211ull;
    return x;
}

// A made-up transparency table: row 0 the identity, any other pair a mix.
void fill_ghost() {
    for (int s = 0; s < 256; s++)
        for (int d = 0; d < 256; d++) ghost()[s * 256 + d] = static_cast<std::uint8_t>(s == 0 ? d : (s * 7 + d * 3) % 251 + 1);
}

// A map of file 0 with the given pixels; cx = -2 gives a graphic without control points.
int add_graphic(int w, int h, const std::vector<std::uint8_t>& px, int cx, int cy) {
    std::uint8_t* rec = lib::new_map_block(w, h, cx < -1 ? 0 : cx, cy);
    if (cx < -1) std::memset(rec + 60, 0, 4);  // no control points: the pixels start 4 bytes earlier
    lib::Graphic g = lib::graphic_of(rec);
    std::memcpy(g.pixels, px.data(), static_cast<std::size_t>(w) * h);
    return lib::add_map(rec);
}

// Distinct opaque pixels with a few transparent ones.
std::vector<std::uint8_t> pattern(int w, int h) {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h);
    for (int i = 0; i < w * h; i++) p[i] = static_cast<std::uint8_t>(i % 7 == 3 ? 0 : 1 + (i * 37) % 200);
    return p;
}

struct Sprites : testing::Test {
    std::vector<std::uint8_t> buf;
    void SetUp() override {
        kemdx::vm::vm.v_function = -1;  // nothing here should raise; if it did, it must not stop the run
        lib::reset();
        kemdx::platform::plat = kemdx::platform::Platform{};
        R::reset();
        fill_ghost();
        buf.assign(BW * BH, 0);
        for (int i = 0; i < BW * BH; i++) buf[i] = static_cast<std::uint8_t>(200 + i % 50);
    }
    void TearDown() override {
        lib::reset();
        kemdx::vm::vm.v_function = 0;
    }
    void put(int code, int x, int y, int angle, int size, int flags, int region = -1) {
        R::put_sprite(0, code, x, y, angle, size, flags, region, buf.data(), BW, BH);
    }
};

// The pixel walk of unscaled and scaled drawing written the plain way, one
// pixel at a time, as the reference for the drawers.
std::vector<std::uint8_t> model(std::vector<std::uint8_t> dst, const std::vector<std::uint8_t>& src, int w, int h,
                                int cx, int cy, int x, int y, int size, int flags, R::Region clip) {
    clip.x0 = std::max(clip.x0, 0), clip.y0 = std::max(clip.y0, 0);
    clip.x1 = std::min(clip.x1, BW), clip.y1 = std::min(clip.y1, BH);
    auto write = [&](int dx, int dy, std::uint8_t s) {
        if (dx < clip.x0 || dx >= clip.x1 || dy < clip.y0 || dy >= clip.y1) return;
        std::uint8_t& d = dst[dy * BW + dx];
        d = (flags & 4) ? ghost()[s * 256 + d] : (s ? s : d);
    };
    if (size == 100) {
        int px = x - ((flags & 1) ? w - 1 - cx : cx), py = y - ((flags & 2) ? h - 1 - cy : cy);
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++)
                write(px + i, py + j, src[((flags & 2) ? h - 1 - j : j) * w + ((flags & 1) ? w - 1 - i : i)]);
        return dst;
    }
    if (flags & 1) cx = w - 1 - cx;
    if (flags & 2) cy = h - 1 - cy;
    int x0 = x - cx * size / 100, y0 = y - cy * size / 100, sw = size * w / 100, sh = size * h / 100;
    if (sw < 1 || sh < 1) return dst;
    int stepx = w * 256 / sw, stepy = h * 256 / sh;
    for (int j = 0; j < sh; j++)
        for (int i = 0; i < sw; i++) {
            int u = (flags & 1) ? w * 256 - 1 - i * stepx : i * stepx;
            int v = (flags & 2) ? h * 256 - 1 - j * stepy : j * stepy;
            write(x0 + i, y0 + j, src[(v >> 8) * w + (u >> 8)]);
        }
    return dst;
}

TEST_F(Sprites, CentreRule) {
    // 5 x 5 without control points at (10, 10): top-left at (8, 8). A point 0
    // whose x is -1 counts as no centre. Mirrored with centre (0, 0) and width
    // 10 at (100, 50) -> columns 91..100 (here at x 40: columns 31..40).
    const std::vector<std::uint8_t> solid(100, 9);
    struct Case {
        int w, h, cx, cy, x, flags, first_col, top_row;
    } cases[] = {{5, 5, -2, 0, 10, 0, 8, 8}, {5, 5, -1, 3, 10, 0, 8, 8}, {10, 1, 0, 0, 40, 1, 31, 10},
                 {10, 1, 0, 0, 40, 0, 40, 10}, {4, 4, 1, 3, 20, 2, 19, 10}};
    for (const Case& c : cases) {
        SetUp();
        int code = add_graphic(c.w, c.h, solid, c.cx, c.cy);
        put(code, c.x, 10, 0, 100, c.flags);
        int first = -1, top = -1;
        for (int i = 0; i < BW * BH && first < 0; i++)
            if (buf[i] == 9) first = i % BW, top = i / BW;
        EXPECT_EQ(first, c.first_col) << c.w << "x" << c.h << " flags " << c.flags;
        EXPECT_EQ(top, c.top_row) << c.w << "x" << c.h << " flags " << c.flags;
        EXPECT_EQ(R::ren.c.x0s, c.first_col);
        EXPECT_EQ(R::ren.c.x1s, c.first_col + c.w - 1);
    }
}

TEST_F(Sprites, UnscaledAndScaledMatchThePixelWalk) {
    // Every mirror, translucency, sizes up and down, and clips that cut each side.
    const int w = 13, h = 9, cx = 4, cy = 6;
    const std::vector<std::uint8_t> src = pattern(w, h);
    const int sizes[] = {100, 50, 37, 150, 200, 333, 1};
    const R::Region clips[] = {{0, BW, 0, BH}, {10, 30, 5, 20}, {-5, 70, -9, 60}, {30, 31, 0, BH}};
    const int positions[][2] = {{30, 20}, {2, 3}, {60, 44}, {-3, 25}, {30, -2}, {30, 50}};
    int cases = 0;
    for (int size : sizes)
        for (int flags = 0; flags < 8; flags++)
            for (const R::Region& clip : clips)
                for (const auto& p : positions) {
                    SetUp();
                    int code = add_graphic(w, h, src, cx, cy);
                    R::ren.region[5] = clip;
                    auto want = model(buf, src, w, h, cx, cy, p[0], p[1], size, flags, clip);
                    put(code, p[0], p[1], 0, size, flags, 5);
                    ASSERT_EQ(buf, want) << "size " << size << " flags " << flags << " at " << p[0] << "," << p[1]
                                         << " clip " << clip.x0 << "," << clip.x1 << "," << clip.y0 << "," << clip.y1;
                    cases++;
                }
    EXPECT_EQ(cases, 7 * 8 * 4 * 6);
}

TEST_F(Sprites, ScaledHalfBoxAndSteps) {
    // 50 % of a 10 x 10 graphic centred on (5, 5) at (30, 30): box (28, 28)-(32, 32),
    // every second source pixel.
    std::vector<std::uint8_t> src(100);
    for (int i = 0; i < 100; i++) src[i] = static_cast<std::uint8_t>(i + 1);
    int code = add_graphic(10, 10, src, 5, 5);
    put(code, 30, 30, 0, 50, 0);
    EXPECT_EQ(R::ren.c.x0s, 28);
    EXPECT_EQ(R::ren.c.y0s, 28);
    EXPECT_EQ(R::ren.c.x1s, 32);
    EXPECT_EQ(R::ren.c.y1s, 32);
    for (int j = 0; j < 5; j++)
        for (int i = 0; i < 5; i++) EXPECT_EQ(buf[(28 + j) * BW + 28 + i], src[2 * j * 10 + 2 * i]);
}

TEST_F(Sprites, TranslucentLeavesColourZeroAlone) {
    std::vector<std::uint8_t> src = {0, 5, 0, 7};
    int code = add_graphic(2, 2, src, 0, 0);
    auto before = buf;
    put(code, 10, 10, 0, 100, 4);
    EXPECT_EQ(buf[10 * BW + 10], before[10 * BW + 10]);
    EXPECT_EQ(buf[10 * BW + 11], ghost()[5 * 256 + before[10 * BW + 11]]);
    EXPECT_EQ(buf[11 * BW + 10], before[11 * BW + 10]);
    EXPECT_EQ(buf[11 * BW + 11], ghost()[7 * 256 + before[11 * BW + 11]]);
}

// The picture as rows of characters: '.' background, letters for pixels 1..26.
std::string picture(const std::vector<std::uint8_t>& b, int x0, int y0, int w, int h) {
    std::string s;
    for (int y = y0; y < y0 + h; y++) {
        for (int x = x0; x < x0 + w; x++) {
            std::uint8_t v = b[y * BW + x];
            s += v == 0 ? '.' : static_cast<char>('a' + (v - 1) % 26);
        }
        s += '\n';
    }
    return s;
}

TEST_F(Sprites, RotatedQuarterTurnAndMirrors) {
    // A 4 x 3 graphic with its centre on (0, 0): a quarter turn counter-clockwise
    // stands it up with its top row on the left, read bottom to top.
    std::vector<std::uint8_t> src = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    int code = add_graphic(4, 3, src, 0, 0);
    buf.assign(BW * BH, 0);
    put(code, 10, 10, 90000, 100, 0);
    EXPECT_EQ(picture(buf, 10, 7, 3, 4),
              "dhl\n"
              "cgk\n"
              "bfj\n"
              "aei\n");
    EXPECT_EQ(R::ren.c.x0s, 10);
    EXPECT_EQ(R::ren.c.y0s, 7);
    EXPECT_EQ(R::ren.c.x1s, 12);
    EXPECT_EQ(R::ren.c.y1s, 10);

    // Mirrored left-right, the turned picture lies on the other side of x.
    buf.assign(BW * BH, 0);
    put(code, 30, 10, 90000, 100, 1);
    EXPECT_EQ(R::ren.c.x0s, 28);
    EXPECT_EQ(R::ren.c.x1s, 30);

    // Several angles, mirrors, translucency and an angle of two turns and more:
    // pictures checked by eye once and pinned by checksum.
    struct Case {
        int angle, size, flags;
        std::uint64_t sum;
    } cases[] = {
        {30000, 100, 0, 0}, {45000, 150, 0, 0}, {-120000, 80, 1, 0}, {200000, 100, 2, 0},
        {315000, 250, 3, 0}, {45000, 100, 4, 0}, {720000 + 10000, 100, 0, 0},
    };
    std::vector<std::uint8_t> big = pattern(16, 12);
    for (Case& c : cases) {
        SetUp();
        int k = add_graphic(16, 12, big, 5, 7);
        put(k, 32, 24, c.angle, c.size, c.flags);
        c.sum = fnv(buf);
    }
    const std::uint64_t want[] = {0x992c1edaba63b999ull, 0x846cdac206d534d1ull, 0xcc2607e01ab56003ull,
                                  0x5679fa5477e3805bull, 0x44251a6e12a7e45dull, 0x5933abaed7678eabull,
                                  0x802d961f25750b5bull};
    for (std::size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(cases[i].sum, want[i]) << "angle " << cases[i].angle << " sum 0x" << std::hex << cases[i].sum;
}

TEST_F(Sprites, RotatedEdgeCases) {
    std::vector<std::uint8_t> src(64, 3);
    int code = add_graphic(8, 8, src, 4, 4);
    auto before = buf;
    put(code, 30, 20, 45000, 0, 0);  // size 0: every corner on (x, y), nothing drawn
    EXPECT_EQ(buf, before);
    EXPECT_EQ(R::ren.c.x0s, 30);
    EXPECT_EQ(R::ren.c.x1s, 30);
    // A full turn in a 1-row graphic collapses onto one row: left and right meet, nothing drawn.
    int thin = add_graphic(8, 1, src, 0, 0);
    put(thin, 30, 20, 360000, 100, 0);
    EXPECT_EQ(buf, before);
}

TEST_F(Sprites, BadInputStaysInsideTheBuffer) {
    // The destination sits inside a larger block whose margins must not change.
    const int margin = 4096;
    std::vector<std::uint8_t> block(margin + BW * BH + margin, 77);
    std::uint8_t* dst = block.data() + margin;
    std::vector<std::uint8_t> src = pattern(40, 30);
    int code = add_graphic(40, 30, src, 20, 15);
    int wide = add_graphic(3000, 1, std::vector<std::uint8_t>(3000, 5), 1500, 0);
    const int huge = 2147483647, low = -2147483647 - 1;
    struct Case {
        int code, x, y, angle, size, flags, region;
    } cases[] = {
        {code, 10, 10, 0, 100000, 0, -1},  {code, 10, 10, 45000, 100000, 7, -1}, {code, 10, 10, huge, 100, 0, -1},
        {code, 10, 10, low, 300, 3, -1},   {code, huge, huge, 0, 100, 0, -1},   {code, low, low, 0, 100, 1, -1},
        {code, huge, 10, 30000, 200, 0, -1}, {code, low, 10, 0, 250, 6, -1},    {code, 10, 10, 0, -50, 0, -1},
        {code, 10, 10, 0, huge, 0, -1},    {code, 10, 10, 1000, low, 0, -1},    {wide, 32, 24, 12345, 100000, 0, -1},
        {wide, 32, 24, 0, 1, 0, -1},       {code, 10, 10, 0, 100, 0, 7},
    };
    R::ren.region[7] = R::Region{50, 10, 40, 5};  // inverted
    for (const Case& c : cases) {
        std::fill(block.begin(), block.end(), 77);
        R::put_sprite(0, c.code, c.x, c.y, c.angle, c.size, c.flags, c.region, dst, BW, BH);
        for (int i = 0; i < margin; i++) {
            ASSERT_EQ(block[i], 77) << "before, case x " << c.x << " angle " << c.angle << " size " << c.size;
            ASSERT_EQ(block[margin + BW * BH + i], 77) << "after, case x " << c.x << " angle " << c.angle;
        }
    }
}

TEST_F(Sprites, PutSpriteRegionOutsideTheBufferDrawsNothing) {
    int code = add_graphic(4, 4, std::vector<std::uint8_t>(16, 9), 0, 0);
    R::ren.region[5] = R::Region{100, 200, 0, 48};
    auto before = buf;
    put(code, 0, 0, 0, 100, 0, 5);
    EXPECT_EQ(buf, before);
}

}  // namespace
