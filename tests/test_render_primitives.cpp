// Primitive drawing: the opacity chains of line_pixel, lines, boxes and
// ellipses on plain buffers (against plain models of the pixel rules), and the
// drawing table as programs see it through draw / move_draw / delete_draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "render2d/render2d.h"
#include "tests/res_helpers.h"
#include "vm/vm.h"

namespace R = kemdx::render2d;
using kemdx::platform::ghost;
using kemdx::platform::plat;

namespace {

// Buffer width and height; pixel (x, y) sits at y * BW + x in every buffer here, in the model and
// in changed() alike.
constexpr int BW = 64, BH = 48;
using Buf = std::vector<std::uint8_t>;
using i64 = std::int64_t;

// Reads the 256 x 256 mixing table with the first argument as the row, so B(p, q) is entry p * 256
// + q; the chains below depend on that order.
std::uint8_t B(int p, int q) { return ghost()[p * 256 + q]; }

// The opacity levels written out one by one: the chain in order of
// computation; the pixel takes the last value that differs from g, else c.
std::uint8_t blend(int level, std::uint8_t g, std::uint8_t c) {
    // v starts with the pen colour c, so if every computed step equals g, c is still the answer.
    // For example, at level 7 with B(g, c) == g, v is {c, g}; the scan skips g and returns c.
    std::vector<std::uint8_t> v{c};
    // Records each intermediate value and passes it back, so the next step of the chain can use
    // it.
    auto add = [&](std::uint8_t x) {
        v.push_back(x);
        return x;
    };
    // Levels 0 to 14 each have their own chain; level 15 and any other level add nothing, so the
    // pixel takes the pen colour c outright.
    switch (level) {
    case 0: { auto h = add(B(g, c)); auto l = add(B(g, h)); auto m = add(B(g, l)); add(B(g, m)); break; }
    case 1: { auto h = add(B(g, c)); auto l = add(B(g, h)); add(B(g, l)); break; }
    case 2: { auto h = add(B(g, c)); auto l = add(B(g, h)); auto m = add(B(g, l)); add(B(m, l)); break; }
    case 3: { auto h = add(B(g, c)); add(B(g, h)); break; }
    case 4: { auto h = add(B(g, c)); auto d = add(B(g, h)); auto l = add(B(d, h)); add(B(l, d)); break; }
    case 5: { auto h = add(B(g, c)); auto l = add(B(g, h)); add(B(l, h)); break; }
    case 6: { auto h = add(B(g, c)); auto d = add(B(g, h)); auto l = add(B(d, h)); add(B(l, h)); break; }
    case 7: add(B(g, c)); break;
    case 8: { auto l = add(B(g, c)); auto m = add(B(c, l)); auto d = add(B(m, l)); add(B(d, l)); break; }
    case 9: { auto l = add(B(g, c)); auto m = add(B(c, l)); add(B(m, l)); break; }
    case 10: { auto h = add(B(g, c)); auto l = add(B(c, h)); auto d = add(B(l, h)); add(B(d, l)); break; }
    case 11: { auto h = add(B(g, c)); add(B(c, h)); break; }
    case 12: { auto l = add(B(g, c)); auto m = add(B(c, l)); auto d = add(B(c, m)); add(B(d, m)); break; }
    case 13: { auto l = add(B(g, c)); auto m = add(B(c, l)); add(B(c, m)); break; }
    case 14: { auto h = add(B(g, c)); auto d = add(B(c, h)); auto e = add(B(c, d)); add(B(c, e)); break; }
    default: break;
    }
    // Scans from the last computed value back towards c.
    for (std::size_t i = v.size(); i-- > 0;)
        if (v[i] != g) return v[i];
    // Reached only when c itself equals g, so the pixel keeps its value.
    return c;
}

// A plain model of the primitive rules over a buffer with a clip.
struct Model {
    Buf b;
    R::Region clip;
    int level;
    std::uint8_t colour;
    // The clip is half-open, [x0, x1) by [y0, y1); the index stays in range only because model()
    // clamps the clip to the buffer.
    void pixel(i64 x, i64 y) {
        if (x < clip.x0 || x >= clip.x1 || y < clip.y0 || y >= clip.y1) return;
        std::uint8_t& d = b[y * BW + x];
        d = blend(level, d, colour);
    }
    void line(i64 x0, i64 y0, i64 x1, i64 y1) {
        // When an end coordinate equals the start, the step is -1, but the walk never moves along
        // that axis: with dx = 0, err stays negative in the steep branch.
        i64 dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0), sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1;
        // The start pixel is drawn first, so a zero-length line still touches one pixel.
        pixel(x0, y0);
        if (dx == 0 && dy == 0) return;
        i64 x = x0, y = y0;
        // y is the major axis only when the line is strictly steeper; equal dx and dy go to the
        // flat branch.
        if (dx < dy) {
            // The minor coordinate steps only when err is strictly positive, so ties keep the
            // current column.
            i64 err = 2 * dx - dy;
            while (y != y1) {
                if (err > 0) x += sx, err += 2 * dx - 2 * dy;
                else err += 2 * dx;
                y += sy;
                pixel(x, y);
            }
        } else {
            // Worked example (0,0)-(3,1): dx 3, dy 1, err -1; the steps give (1,0) with err 1,
            // then (2,1) with err -3, then (3,1). That is the "##..", "..##" picture the line test
            // expects.
            i64 err = 2 * dy - dx;
            while (x != x1) {
                if (err > 0) y += sy, err += 2 * dy - 2 * dx;
                else err += 2 * dy;
                x += sx;
                pixel(x, y);
            }
        }
    }
    // For h == 1 both lines cover the same row, and for w == 1 the two side pixels are the same
    // pixel, so those pixels are blended twice. The side columns are added only for inner rows,
    // which exist once h is 3 or more.
    void box(i64 x, i64 y, i64 w, i64 h) {
        line(x, y, x + w - 1, y);
        line(x, y + h - 1, x + w - 1, y + h - 1);
        if (h >= 3)
            for (i64 r = y + 1; r < y + h - 1; r++) pixel(x, r), pixel(x + w - 1, r);
    }
    void filled(i64 x, i64 y, i64 w, i64 h) {
        // Each row is drawn as a horizontal line of its own.
        for (i64 i = 0; i < h; i++) line(x, y + i, x + w - 1, y + i);
    }
    void ellipse(bool fill, i64 x0, i64 y0, i64 x1, i64 y1) {
        // More than 1024 rows draws nothing; exactly 1024 still draws.
        if (y1 - y0 + 1 > 1024) return;
        struct S {
            // xl and xr are the span ends on row; mirror is that row reflected about the vertical
            // middle of the box.
            i64 xl, xr, row, mirror;
        };
        std::vector<S> s;
        // Samples are taken at row centres (yy starts at y0 + 0.5); ym is the vertical middle and
        // xm the horizontal centre plus 0.5 for the truncation below.
        double rx = (x1 - x0) * 0.5, xm = x0 + rx + 0.5, ym = (y0 + y1 + 1) * 0.5, yy = y0 + 0.5;
        for (;;) {
            // t falls from 1 at the top sample to 0 at the middle, and cos(asin(t)) is sqrt(1 -
            // t*t), the half-width fraction of that row.
            double t = 1 - (yy - y0) / (ym - y0);
            i64 xr = static_cast<i64>(std::trunc(std::cos(std::asin(t)) * rx + xm));
            i64 row = static_cast<i64>(std::trunc(yy));
            // Only the first sample landing on each integer row is kept. The left end is the right
            // end reflected, x1 - xr + x0.
            if (s.empty() || s.back().row != row) s.push_back({x1 - xr + x0, xr, row, y1 - (row - y0)});
            // The break comes after the push, so the sample at or past the middle row is kept.
            if (!(ym > yy)) break;
            yy += 1;
        }
        // Drops a last row that is already drawn as the previous row's mirror. For 2 rows, s holds
        // row 0 (mirror 1) and row 1 (mirror 0); the second is popped.
        if (s.size() >= 2 && s.back().mirror == s[s.size() - 2].row) s.pop_back();
        // A top row whose left end matches the next row's is pulled in to (xl + 1, next xr - 1).
        // This needs both sides above 2 pixels, a second row, and room between the ends.
        if (x1 - x0 + 1 > 2 && y1 - y0 + 1 > 2 && s.size() >= 2 && s[0].xl == s[1].xl && s[0].xl + 1 < s[0].xr)
            s[0] = {s[0].xl + 1, s[1].xr - 1, s[0].row, s[0].mirror};
        // A 2-row ellipse keeps one entry after the pop, and that row spans the whole box width.
        if (y1 - y0 + 1 == 2) s[0].xl = x0, s[0].xr = x1;
        auto both = [&](const S& p, i64 a, i64 b) {
            line(a, p.row, b, p.row);
            // A row that is its own mirror (the middle of an odd height) is drawn once, not twice.
            if (p.mirror != p.row) line(a, p.mirror, b, p.mirror);
        };
        if (fill) {
            // Filled: every span and its mirror, from the middle row upward.
            for (std::size_t i = s.size(); i-- > 0;) both(s[i], s[i].xl, s[i].xr);
            return;
        }
        // Outline: each row from the middle up to row 1 is compared with the row above. With a
        // single row, i starts at 0 and the loop is skipped.
        for (std::size_t i = s.size() - 1; i >= 1; i--) {
            const S &p = s[i], &up = s[i - 1];
            // A row that reaches more than one pixel past the right end of the row above is joined
            // to it with short runs on both sides. Otherwise only its end pixels are drawn.
            if (p.xr > up.xr + 1) {
                both(p, p.xl, up.xl);
                both(p, up.xr + 1, p.xr);
            } else {
                pixel(p.xl, p.row);
                // On a one-pixel-wide row, the single pixel is drawn once.
                if (p.xr != p.xl) pixel(p.xr, p.row);
                if (p.mirror != p.row) {
                    pixel(p.xl, p.mirror);
                    if (p.xr != p.xl) pixel(p.xr, p.mirror);
                }
            }
        }
        // The top row, and with it the bottom row, is drawn as a full span.
        both(s[0], s[0].xl, s[0].xr);
    }
};

struct Primitives : testing::Test {
    Buf buf;
    void SetUp() override {
        kemdx::vm::vm.v_function = -1;
        R::reset();
        // A mixing table in which repeated blending keeps changing the pixel.
        for (int s = 0; s < 256; s++)
            for (int d = 0; d < 256; d++) ghost()[s * 256 + d] = static_cast<std::uint8_t>((s * 7 + d * 3) % 251 + 1);
        buf.assign(BW * BH, 0);
        // Neighbouring pixels get differing values (100 to 136), so blends show and shifted
        // drawing is caught.
        for (int i = 0; i < BW * BH; i++) buf[i] = static_cast<std::uint8_t>(100 + i % 37);
        // Renderer calls read their destination, size and clip from R::ren.c, so every SetUp
        // points them back at the fresh buffer.
        target(R::Region{0, BW, 0, BH});
    }
    void TearDown() override { kemdx::vm::vm.v_function = 0; }
    void target(R::Region clip) {
        R::ren.c.copia = buf.data();
        R::ren.c.vga_an = BW;
        R::ren.c.vga_al = BH;
        // The clip is passed unclamped, so clips reaching past the buffer check that the renderer
        // bounds them itself.
        R::ren.c.clipx0 = clip.x0, R::ren.c.clipx1 = clip.x1, R::ren.c.clipy0 = clip.y0, R::ren.c.clipy1 = clip.y1;
    }
    Model model(R::Region clip, int level, std::uint8_t colour) {
        // The clamp keeps Model::pixel's index inside the buffer.
        R::Region c{std::max(clip.x0, 0), std::min(clip.x1, BW), std::max(clip.y0, 0), std::min(clip.y1, BH)};
        // The model gets its own copy of buf, so the model and the renderer start from the same
        // pixels.
        return Model{buf, c, level, colour};
    }
    void pen(int level, std::uint8_t colour) {
        // line_fx selects the opacity level used by blend; level 15 writes the colour as it is.
        R::ren.line_fx = level;
        R::ren.color = colour;
    }
};

// The picture as rows: '.' for pixels left alone, '#' for changed ones.
std::string changed(const Buf& before, const Buf& after, int x0, int y0, int w, int h) {
    std::string s;
    for (int y = y0; y < y0 + h; y++) {
        for (int x = x0; x < x0 + w; x++) s += before[y * BW + x] == after[y * BW + x] ? '.' : '#';
        s += '\n';
    }
    return s;
}

TEST_F(Primitives, OpacityChainsTakeTheLastValueThatDiffers) {
    // Tables where the blends often land back on the pixel's own colour, so
    // every fallback of every chain is reached.
    auto small = [](int p, int q) { return (p * 5 + q * 3 + (p ^ q)) % 6; };
    // With first, every B(g, x) returns g, so chains fall back to earlier values.
    auto first = [](int p, int) { return p; };
    auto second = [](int, int q) { return q; };
    auto halfway = [](int p, int q) { return (p + q) / 2; };
    int (*tables[])(int, int) = {small, first, second, halfway};
    for (auto table : tables) {
        for (int p = 0; p < 256; p++)
            for (int q = 0; q < 256; q++) ghost()[p * 256 + q] = static_cast<std::uint8_t>(table(p, q));
        // All 16 levels, including 15, which must give c.
        for (int level = 0; level < 16; level++)
            for (int g = 0; g < 8; g++)
                for (int c = 0; c < 8; c++) {
                    // buf[0] is pixel (0, 0), the one line_pixel(0, 0) writes.
                    buf[0] = static_cast<std::uint8_t>(g);
                    pen(level, static_cast<std::uint8_t>(c));
                    R::line_pixel(0, 0);
                    ASSERT_EQ(buf[0], blend(level, static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(c)))
                        << "level " << level << " g " << g << " c " << c;
                }
    }
    // Halfway blends: level 15 is the colour, level 7 the midpoint, and a pixel
    // already of the colour stays.
    struct Case {
        int level, g, c, want;
    } cases[] = {{15, 10, 50, 50}, {7, 10, 50, 30}, {7, 10, 11, 11}, {3, 0, 64, 16}, {0, 0, 64, 4},
                 {0, 0, 8, 1},     {0, 0, 4, 1},    {14, 0, 64, 60}, {9, 7, 7, 7}};
    // The halfway table is still loaded from the last pass above. For example, level 3, g 0, c 64
    // gives 32 then 16. Level 0, g 0, c 8 gives 4, 2, 1, 0; the last equals g, so the answer is 1.
    // For {7, 10, 11, 11}, B(10, 11) is 10 == g, so c stays.
    for (const Case& c : cases) {
        buf[1] = static_cast<std::uint8_t>(c.g);
        pen(c.level, static_cast<std::uint8_t>(c.c));
        R::line_pixel(1, 0);
        EXPECT_EQ(buf[1], c.want) << "level " << c.level << " g " << c.g << " c " << c.c;
    }
}

TEST_F(Primitives, PixelsOutsideTheClipAreLeftAlone) {
    // Region fields are x0, x1, y0, y1: columns 10..19 and rows 5..14.
    target(R::Region{10, 20, 5, 15});
    auto before = buf;
    pen(15, 1);
    // One point just past each edge (x1 and y1 are exclusive), plus negative and far-off points.
    const int pts[][2] = {{9, 10}, {20, 10}, {15, 4}, {15, 15}, {-1, -1}, {1 << 30, 3}};
    for (auto& p : pts) R::line_pixel(p[0], p[1]);
    EXPECT_EQ(buf, before);
    // The inner corners are drawn, and level 15 writes colour 1 as it is.
    R::line_pixel(10, 5);
    R::line_pixel(19, 14);
    EXPECT_EQ(buf[5 * BW + 10], 1);
    EXPECT_EQ(buf[14 * BW + 19], 1);
}

TEST_F(Primitives, LinesFollowBresenham) {
    auto before = buf;
    pen(15, 1);
    R::line(0, 0, 3, 1);
    EXPECT_EQ(changed(before, buf, 0, 0, 4, 2), "##..\n..##\n");
    // Against the model, from both ends, steep and flat, clipped on every side.
    const R::Region clips[] = {{0, BW, 0, BH}, {5, 40, 3, 30}, {-10, 100, -10, 100}, {20, 21, 0, BH}};
    std::uint32_t seed = 12345;
    auto rnd = [&](int lo, int hi) {
        // A fixed linear congruential generator, so every run draws the same cases.
        seed = seed * 1103515245u + 12345u;
        return lo + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(hi - lo + 1));
    };
    for (const R::Region& clip : clips)
        for (int n = 0; n < 300; n++) {
            // A fresh buffer for each case; the clip is set again after SetUp's full target.
            SetUp();
            target(clip);
            int x0 = rnd(-80, 140), y0 = rnd(-60, 110), x1 = rnd(-80, 140), y1 = rnd(-60, 110);
            // Every fifth line is nearly vertical, with |dx| at most 3.
            if (n % 5 == 0) x1 = x0 + rnd(-3, 3);
            // Level 6 is a chain, so a pixel visited twice would differ from the model.
            int level = n % 2 ? 15 : 6;
            Model m = model(clip, level, 9);
            m.line(x0, y0, x1, y1);
            pen(level, 9);
            R::line(x0, y0, x1, y1);
            ASSERT_EQ(buf, m.b) << x0 << "," << y0 << " to " << x1 << "," << y1;
        }
}

TEST_F(Primitives, LinesFromFarOutside) {
    // Ends at the limits of the 32-bit range: only the visible part is walked.
    const i64 lo = INT32_MIN, hi = INT32_MAX;
    auto before = buf;
    pen(15, 1);
    // Only row 7 changes, across the whole width; the rows on either side stay.
    R::line(lo, 7, hi, 7);
    EXPECT_EQ(changed(before, buf, 0, 6, BW, 3), std::string(BW, '.') + "\n" + std::string(BW, '#') + "\n" +
                                                     std::string(BW, '.') + "\n");
    SetUp();
    before = buf;
    pen(15, 1);
    R::line(-1000000000, -1000000000, 1000000000, 1000000000);
    for (int y = 0; y < BH; y++)
        for (int x = 0; x < BW; x++) ASSERT_EQ(buf[y * BW + x] != before[y * BW + x], x == y) << x << "," << y;
    SetUp();
    before = buf;
    pen(15, 1);
    R::line(hi, lo, lo, hi);  // the anti-diagonal through (-1, 0)/(0, -1): x + y = -1
    EXPECT_EQ(buf, before);
}

TEST_F(Primitives, BoxesDrawThinRowsAndColumnsTwice) {
    // At opacity 7 a pixel drawn twice shows: a 1-high box blends its row twice,
    // a 1-wide box its middle pixels twice.
    struct Case {
        int x, y, w, h;
    } cases[] = {{3, 4, 6, 1}, {3, 4, 1, 5}, {3, 4, 6, 2}, {3, 4, 6, 5}, {-2, -2, 10, 10}, {60, 40, 10, 10}, {3, 4, 1, 1}};
    for (const Case& c : cases)
        for (int level : {7, 15}) {
            SetUp();
            Model m = model(R::Region{0, BW, 0, BH}, level, 200);
            m.box(c.x, c.y, c.w, c.h);
            pen(level, 200);
            R::caja(c.x, c.y, c.w, c.h);
            EXPECT_EQ(buf, m.b) << "box " << c.x << "," << c.y << " " << c.w << "x" << c.h << " level " << level;
            SetUp();
            m = model(R::Region{0, BW, 0, BH}, level, 200);
            m.filled(c.x, c.y, c.w, c.h);
            pen(level, 200);
            R::caja_rellena(c.x, c.y, c.w, c.h);
            EXPECT_EQ(buf, m.b) << "filled " << c.x << "," << c.y << " " << c.w << "x" << c.h;
        }
    // By hand: the 1-high box's row is the colour blended in twice.
    SetUp();
    // The original pixel at (3, 4), before the box is drawn.
    std::uint8_t g = buf[4 * BW + 3];
    pen(7, 200);
    R::caja(3, 4, 6, 1);
    EXPECT_EQ(buf[4 * BW + 3], blend(7, blend(7, g, 200), 200));
    // Makes sure the second blend actually changes the pixel, so a single draw would fail the
    // check above.
    EXPECT_NE(blend(7, g, 200), blend(7, blend(7, g, 200), 200));
}

TEST_F(Primitives, EllipsesByHand) {
    struct Case {
        bool filled;
        int x0, y0, x1, y1;
        const char* picture;  // rows y0..y1, columns x0..x1
    } cases[] = {
        {true, 0, 0, 4, 4, ".###.\n#####\n#####\n#####\n.###.\n"},
        {false, 0, 0, 4, 4, ".###.\n#...#\n#...#\n#...#\n.###.\n"},
        {false, 0, 0, 7, 3, ".######.\n#......#\n#......#\n.######.\n"},
        // Wide and flat: where a row reaches out past the one above, the outline
        // joins them with short runs.
        {false, 0, 0, 19, 4,
         "....############....\n"
         ".####...........###.\n"
         "#..................#\n"
         ".####...........###.\n"
         "....############....\n"},
        // Two rows high: the first row spans the whole box.
        {true, 0, 0, 5, 1, "######\n######\n"},
        {true, 2, 2, 2, 2, "#\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        auto before = buf;
        pen(15, 1);
        R::circulo(c.filled, c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(changed(before, buf, c.x0, c.y0, c.x1 - c.x0 + 1, c.y1 - c.y0 + 1), c.picture)
            << c.x0 << "," << c.y0 << "-" << c.x1 << "," << c.y1 << (c.filled ? " filled" : "");
        // Nothing outside the box.
        int inside = 0;
        // Counts changes over the whole buffer; equal to the '#' count, this means nothing was
        // drawn outside the box.
        for (int i = 0; i < BW * BH; i++) inside += before[i] != buf[i];
        int want = 0;
        for (const char* p = c.picture; *p; p++) want += *p == '#';
        EXPECT_EQ(inside, want);
    }
    // Tall: the top row (2..5), whose left end equals the next row's, is
    // pulled in to (xl + 1, next xr - 1) = (3, 4). Only the upper rows shown.
    SetUp();
    auto before = buf;
    // Only rows 0..5 can be drawn, so the picture covers just the top of the tall ellipse.
    target(R::Region{0, BW, 0, 6});
    pen(15, 1);
    R::circulo(true, 0, 0, 7, 19);
    EXPECT_EQ(changed(before, buf, 0, 0, 8, 6),
              "...##...\n..####..\n.######.\n.######.\n.######.\n########\n");
}

TEST_F(Primitives, EllipsesMatchTheModel) {
    const R::Region clips[] = {{0, BW, 0, BH}, {4, 30, 6, 25}};
    int cases = 0;
    for (const R::Region& clip : clips)
        for (int w = 1; w <= 24; w += 1)
            for (int h = 1; h <= 30; h += (h < 6 ? 1 : 5))
                for (int filled = 0; filled < 2; filled++) {
                    // Origins from -4 to 15 and from -3 to 16, so many boxes cross the clip and
                    // the buffer edges.
                    int x0 = (w * 7 + h) % 20 - 4, y0 = (h * 3 + w) % 20 - 3;
                    SetUp();
                    target(clip);
                    // Opacity 7 shows any pixel drawn twice, for instance on a row and its mirror.
                    Model m = model(clip, 7, 60);
                    m.ellipse(filled, x0, y0, x0 + w - 1, y0 + h - 1);
                    pen(7, 60);
                    R::circulo(filled, x0, y0, x0 + w - 1, y0 + h - 1);
                    ASSERT_EQ(buf, m.b) << w << "x" << h << " at " << x0 << "," << y0 << (filled ? " filled" : "");
                    cases++;
                }
    EXPECT_EQ(cases, 2 * 24 * 10 * 2);
}

TEST_F(Primitives, EllipseTallerThan1024RowsDrawsNothing) {
    auto before = buf;
    pen(15, 1);
    // Rows -1000..24 are 1025 rows.
    R::circulo(true, 0, -1000, 40, 24);  // 1025 rows
    EXPECT_EQ(buf, before);
    R::circulo(true, 0, -1000, 40, 23);  // 1024 rows: its lower end shows
    EXPECT_NE(buf, before);
    // Huge boxes stay inside the buffer and finish.
    SetUp();
    // No pixel checks here: these calls only have to return.
    R::circulo(false, INT32_MIN, 0, INT32_MAX, 1000);
    R::circulo(true, -5, INT32_MAX - 500, 5, INT32_MAX);
}

// --- the drawing table, from programs ---

using kemdx::test::Call;
using kemdx::test::calls_program;
using kemdx::test::results;
using kemdx::test::run;

// Like calls_program, with one frame shown before the end.
std::string framed(const std::vector<Call>& calls, const std::vector<int>& ignore = {}) {
    // The program must contain the exit sequence; FRAME is inserted just before its last
    // occurrence.
    std::string s = calls_program(calls, ignore);
    const std::string end = "    PUSH 0\n    CALLF exit\n";
    return s.replace(s.rfind(end), 0, "    FRAME\n");
}

std::string d8(int a, int b, int c, int d, int e, int f, int g, int h) {
    // Eight integers joined with commas; split turns them into draw's argument list.
    return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d) + "," +
           std::to_string(e) + "," + std::to_string(f) + "," + std::to_string(g) + "," + std::to_string(h);
}

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> v;
    std::size_t i = 0;
    // Empty pieces are kept, so "a,,b" gives three pieces.
    for (std::size_t j; (j = s.find(',', i)) != std::string::npos; i = j + 1) v.push_back(s.substr(i, j - i));
    v.push_back(s.substr(i));
    return v;
}

TEST(DrawingTable, IdentifiersAndBadArguments) {
    // Every error code listed is ignored, so the program runs on and each failing call returns 0.
    auto o = run(calls_program(
        {
            {"draw", split(d8(1, 5, 15, 0, 0, 0, 10, 10))},    // 1 (entry 0)
            {"draw", split(d8(3, 5, 15, 0, 0, 0, 10, 10))},    // 3
            {"draw", split(d8(6, 5, 15, 0, 0, 0, 10, 10))},    // 173
            {"draw", split(d8(2, 300, 15, 0, 0, 0, 10, 10))},  // 154
            {"draw", split(d8(2, -1, 15, 0, 0, 0, 10, 10))},   // 154
            {"draw", split(d8(2, 5, 16, 0, 0, 0, 10, 10))},    // 174
            {"draw", split(d8(2, 5, -1, 0, 0, 0, 10, 10))},    // 174
            {"draw", split(d8(2, 5, 0, 32, 0, 0, 10, 10))},    // 108
            {"delete_draw", {"1"}},                            // 1
            {"draw", split(d8(5, 255, 0, 31, 0, 0, 10, 10))},  // 1 again: entry 0 is free
            {"delete_draw", {"2"}},                            // even: 175
            {"delete_draw", {"5"}},                            // free entry: 175
            {"delete_draw", {"32769"}},                        // 175
            {"move_draw", split("3,7,15,1,2,3,4")},            // 0
            {"move_draw", split("3,256,15,1,2,3,4")},          // 154, entry freed
            {"delete_draw", {"3"}},                            // 175
            {"move_draw", split("1,7,99,1,2,3,4")},            // 174, entry freed
            {"move_draw", split("1,7,9,1,2,3,4")},             // 175
            {"draw", split(d8(4, 0, 0, 0, -5, -5, 5, 5))},     // 1
            {"delete_draw", {"-1"}},                           // -1
            {"move_draw", split("1,7,9,1,2,3,4")},             // 175
        },
        {108, 154, 173, 174, 175}));
    ASSERT_EQ(o.status, 0) << o.err;
    // The 21 call results in order; the calls that raise an error show 0.
    EXPECT_EQ(results(o, 21), (std::vector<std::int32_t>{1, 3, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                                                          -1, 0}));
    // After delete_draw with -1, every entry is empty, including the one made by the 19th call.
    for (const R::Drawing& d : R::ren.drawing) ASSERT_EQ(d.type, 0);
}

TEST(DrawingTable, EveryBadArgumentRaisesItsErrorInOrder) {
    // With the earlier errors ignored, the next one in line stops the program.
    struct Case {
        std::vector<int> ignore;
        const char* error;
    } cases[] = {{{}, "error 173 in draw"},
                 {{173}, "error 154 in draw"},
                 {{173, 154}, "error 174 in draw"},
                 {{173, 154, 174}, "error 108 in draw"}};
    for (const Case& c : cases) {
        // One call with four bad arguments (type 0, 256, 16 and region -1), to see which error
        // comes first.
        auto o = run(calls_program({{"draw", split(d8(0, 256, 16, -1, 0, 0, 1, 1))}}, c.ignore));
        EXPECT_NE(o.err.find(c.error), std::string::npos) << c.error << ": " << o.err;
    }
    auto o = run(calls_program({{"draw", split(d8(0, 256, 16, -1, 0, 0, 1, 1))}}, {173, 154, 174, 108}));
    EXPECT_EQ(o.status, 0) << o.err;
    // With all four errors ignored, the call's stored result is 0.
    EXPECT_EQ(o.word("r"), 0);
}

TEST(DrawingTable, FullTable) {
    // Ignores error 172 and calls draw in a loop; i is incremented after each draw and the loop
    // stops once it reaches 16385, so the loop makes 16385 calls.
    auto o = run(R"(
.global i
.global last
main:
    TYPE 1
    PARAMS 0
    PUSH 172
    CALLFDROP ignore_error
l:  PUSH last
    PUSH4 1, 1, 15, 0
    PUSH4 0, 0, 1, 1
    CALLF draw
    ASSIGNDROP
    PUSH i
    PREINC
    PUSH 16385
    LT
    JUMPF done
    JUMP l
done:
    PUSH 0
    CALLF exit
)");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.word("i"), 16385);
    EXPECT_EQ(o.word("last"), 0);  // the 16385th
    // Entry 16383 is filled while the 16385th call returns 0.
    EXPECT_EQ(R::ren.drawing[16383].type, 1);
}

TEST(DrawingTable, DrawnEachFrameInTheirRegionAndOpacity) {
    // Region 3 is columns 10..29: a filled box 0..39 shows only there, a line
    // in region 4 (elsewhere) not at all; opacity 7 blends with the black
    // background through the palette's own table.
    auto o = run(framed({{"define_region", split("3,10,0,20,200")},
                         {"define_region", split("4,200,100,10,10")},
                         {"draw", split(d8(3, 15, 15, 3, 0, 5, 39, 6))},
                         {"draw", split(d8(1, 15, 15, 4, 0, 50, 100, 50))},
                         {"draw", split(d8(3, 1, 15, 0, 0, 60, 3, 60))},
                         {"draw", split(d8(3, 15, 7, 0, 0, 60, 1, 60))},
                         {"draw", split(d8(2, 15, 15, 0, 319, 199, 317, 197))}}));
    ASSERT_EQ(o.status, 0) << o.err;
    // The platform screen is 320 pixels wide.
    auto at = [](int x, int y) { return plat.copia[y * 320 + x]; };
    for (int x = 0; x < 40; x++) {
        // The filled box spans columns 0..39 on rows 5 and 6 but lands only inside region 3's
        // columns 10..29.
        EXPECT_EQ(at(x, 5), x >= 10 && x < 30 ? 15 : 0) << x;
        EXPECT_EQ(at(x, 6), x >= 10 && x < 30 ? 15 : 0) << x;
        // Region 4 starts at (200, 100), so the line on row 50 draws nowhere in these columns.
        EXPECT_EQ(at(x, 50), 0) << x;
    }
    // Over colour 1 at opacity 7 (over colour 0 the halfway colour would be 15 itself).
    EXPECT_EQ(at(0, 60), blend(7, 1, 15));
    EXPECT_EQ(at(1, 60), blend(7, 1, 15));
    // Column 2 keeps the first entry's colour.
    EXPECT_EQ(at(2, 60), 1);
    // A box given by its corners in either order: 3 x 3 outline at the corner.
    EXPECT_EQ(at(317, 197), 15);
    EXPECT_EQ(at(319, 199), 15);
    // The centre of the 3 x 3 outline stays background.
    EXPECT_EQ(at(318, 198), 0);
}

}  // namespace
