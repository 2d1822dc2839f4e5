// Painting on the screen background and into graphics: pixels, points, block
// copies and puts clipped at every edge, the background as the frame cycle
// shows it, the copy of the composed frame, colour remapping, saved PCX and MAP
// files read back by other readers, and the errors of every function.
#include <sys/resource.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/platform.h"
#include "render2d/painting.h"
#include "render2d/render2d.h"
#include "tests/res_helpers.h"

namespace {

using namespace kemdx;
using namespace kemdx::test;
using library::find_graphic;
using library::lib;
using platform::plat;

// One runtime call whose result goes to r[slot]; arguments are assembler
// expressions or "\"text\"" strings.
std::string call(int slot, const std::string& fn, const std::vector<std::string>& args) {
    // Shared by every call for the whole test run and never reset, so each string literal gets its
    // own label (str0, str1, …), even across separate programs.
    static int strings = 0;
    // The result slot's address goes on the stack first. After CALLF pushes the return value,
    // ASSIGNDROP stores that value into r[slot] and drops it.
    std::string data, code = "    PUSH r+" + std::to_string(slot) + "\n";
    for (const std::string& a : args) {
        // An argument that begins with a quote becomes a 400-byte .string entry, and the call
        // pushes its label. For example, {"\"s.map\""} yields ".string strN, 400, "s.map"" plus
        // "PUSH strN".
        if (!a.empty() && a[0] == '"') {
            std::string name = "str";
            name += std::to_string(strings++);
            data += ".string " + name + ", 400, " + a + "\n";
            code += "    PUSH " + name + "\n";
        } else {
            code += "    PUSH " + a + "\n";
        }
    }
    // The .string lines come first in the returned text. program() sorts lines by their first
    // character anyway, so only the order of the code lines matters.
    return data + code + "    CALLF " + fn + "\n    ASSIGNDROP\n";
}

// Assigns a constant to a local of the main process; set_local("graph", 3) sets graph to 3 before
// the calls that read it.
std::string set_local(const std::string& name, int value) {
    return "    PUSHLOCALADDR " + name + "\n    PUSH " + std::to_string(value) + "\n    ASSIGNDROP\n";
}

// A program that ignores `ignore`, loads f.fpg as file 0, runs the steps (calls,
// or raw source lines; ".string"/".global" lines are lifted to the data part)
// and ends with exit(0).
std::string program(const std::vector<std::string>& steps, const std::vector<int>& ignore = {},
                    const std::string& processes = "") {
    // r[64] receives call results. gx and gy start at -99 so a test can tell whether get_point or
    // get_real_point stored anything. fname is the file name load_fpg reads.
    std::string data = ".global r[64]\n.global gx = -99\n.global gy = -99\n.string fname, 16, \"f.fpg\"\n";
    std::string code = "main:\n    TYPE 1\n    PARAMS 0\n";
    // The ignore_error calls run before the load and before every step, so the listed error
    // numbers are already ignored when any step raises them.
    for (int n : ignore) code += "    PUSH " + std::to_string(n) + "\n    CALLFDROP ignore_error\n";
    code += "    PUSH fname\n    CALLFDROP load_fpg\n";
    for (const std::string& s : steps) {
        // Splits each step into lines. Every line that starts with '.' goes to the data part, and
        // all other lines go to the code, each in its original order. A step ending in '\n' adds
        // no empty trailing line, because the loop stops once at reaches the end.
        std::size_t at = 0;
        while (at < s.size()) {
            std::size_t end = s.find('\n', at);
            if (end == std::string::npos) end = s.size();
            std::string line = s.substr(at, end - at) + "\n";
            (line[0] == '.' ? data : code) += line;
            at = end + 1;
        }
    }
    // Process bodies are appended after exit(0), so main never runs into them.
    return data + code + "    PUSH 0\n    CALLF exit\n" + processes;
}

// '.' for 0, 'a'.. for colours 1..26, '#' for anything else; rows end in '\n'.
std::string picture(const std::uint8_t* pixels, int pitch, int x0, int y0, int w, int h) {
    // Colour 0 maps to '.', 1 to 'a', 12 to 'l' and 20 to 't'. Colour 30 or 0xFE maps to '#',
    // because it is above 26.
    std::string s;
    for (int y = y0; y < y0 + h; y++) {
        for (int x = x0; x < x0 + w; x++) {
            std::uint8_t v = pixels[y * pitch + x];
            s += v == 0 ? '.' : v <= 26 ? static_cast<char>('a' + v - 1) : '#';
        }
        s += '\n';
    }
    return s;
}

std::string picture_of(const library::Graphic& g) {
    // A failed lookup gives a record of null; "(none)" makes that show up as its own string in a
    // failed comparison.
    if (!g.record) return "(none)";
    return picture(g.pixels, g.width, 0, 0, g.width, g.height);
}

std::string screen(const std::vector<std::uint8_t>& buf, int x0, int y0, int w, int h) {
    // Screen rows are plat.vga_an bytes apart.
    return picture(buf.data(), plat.vga_an, x0, y0, w, h);
}

std::string slurp(const std::string& path) {
    // Reads the file in binary mode, so the bytes come back unchanged for exact comparison.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each test writes f.fpg into a fresh temporary folder and keeps graphic 4's pixels and the
// palette for later comparisons.
class Painting : public InTempDir {
protected:
    // 1: 4 x 3, colours 1..12 row by row, centred on its top-left pixel;
    // 2: 2 x 2 of colour 20, centred on its top-left pixel;
    // 3: a 3 x 3 ring of colour 30 centred on its hole, with points (2, 0),
    //    (-5, 7) and (11, 1);
    // 4: 320 x 200, a pattern of colours 1..255, no control points.
    void SetUp() override {
        // The base class runs first, so f.fpg is written inside the temporary folder.
        InTempDir::SetUp();
        // Builds a graphic of one colour with the given control points; point 0 is its centre.
        auto img = [](int code, int w, int h, int colour, std::vector<formats::Point> points) {
            formats::Image i;
            i.code = code;
            i.width = w;
            i.height = h;
            i.pixels.assign(static_cast<std::size_t>(w) * h, static_cast<std::uint8_t>(colour));
            i.points = points;
            return i;
        };
        std::vector<formats::Image> v = {img(1, 4, 3, 0, {{0, 0}}), img(2, 2, 2, 20, {{0, 0}}),
                                         img(3, 3, 3, 30, {{1, 1}, {2, 0}, {-5, 7}, {11, 1}}), img(4, 320, 200, 0, {})};
        // Graphic 1 gets colours 1..12 row by row, which is why its picture reads "abcd", "efgh",
        // "ijkl".
        for (int i = 0; i < 12; i++) v[0].pixels[i] = static_cast<std::uint8_t>(i + 1);
        // Pixel 4 is the middle of the 3 x 3 ring, so the hole has colour 0.
        v[2].pixels[4] = 0;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++)
                v[3].pixels[y * 320 + x] = static_cast<std::uint8_t>((x * 7 + y * 3) % 255 + 1);
        pattern = v[3].pixels;
        pal = ramp_palette();
        put("f.fpg", formats::make_fpg(v, pal.data()));
    }
    // Runs for at most `frames` frames and expects a normal exit.
    Outcome ok(const std::string& src, int frames = 100) {
        Outcome o = run(src, frames);
        EXPECT_EQ(o.status, 0) << o.err;
        return o;
    }
    std::vector<std::uint8_t> pattern, pal;
};

// --- the background ---

TEST_F(Painting, BackgroundPixelsAtEveryEdge) {
    // lands is true when the point lies on the 320 x 200 screen.
    struct Case {
        int x, y, colour;
        bool lands;
    } cases[] = {{0, 0, 5, true},        {319, 0, 6, true},      {0, 199, 7, true},       {319, 199, 8, true},
                 {-1, 0, 9, false},      {320, 0, 9, false},     {0, -1, 9, false},       {0, 200, 9, false},
                 {INT_MIN, 5, 9, false}, {5, INT_MAX, 9, false}, {100, 100, 0x1234, true}};
    // All the puts come first and then all the gets, so each get reads the final state. Slot i
    // holds put number i, and slot n + i holds the matching get.
    std::vector<std::string> steps;
    int slot = 0;
    for (const Case& c : cases)
        steps.push_back(
            call(slot++, "put_pixel", {std::to_string(c.x), std::to_string(c.y), std::to_string(c.colour)}));
    for (const Case& c : cases) steps.push_back(call(slot++, "get_pixel", {std::to_string(c.x), std::to_string(c.y)}));
    // One frame lets the composed frame, copia, pick up the painted background, copia2.
    steps.push_back("    FRAME\n");
    auto o = ok(program(steps));
    const int n = static_cast<int>(std::size(cases));
    // Only the four corners and (100, 100) can ink the background. 0x1234 keeps its low byte 0x34,
    // which is not 0, so exactly five pixels count.
    int inked = 0;
    for (std::uint8_t p : plat.copia2) inked += p != 0;
    EXPECT_EQ(inked, 5);
    for (int i = 0; i < n; i++) {
        const Case& c = cases[i];
        EXPECT_EQ(o.word("r", i), c.x) << "put_pixel leaves its first argument";
        // Off the screen get_pixel returns 0. On it, the colour is cut to its low byte, so 0x1234
        // reads back as 52.
        EXPECT_EQ(o.word("r", n + i), c.lands ? (c.colour & 0xFF) : 0) << c.x << "," << c.y;
        if (c.lands) {
            EXPECT_EQ(plat.copia2[c.y * 320 + c.x], c.colour & 0xFF);
            EXPECT_EQ(plat.copia[c.y * 320 + c.x], c.colour & 0xFF) << "the frame shows the background";
        }
    }
}

TEST_F(Painting, PaintedBackgroundShowsAndStaysUnderMovingSprites) {
    // A sprite sits on a painted graphic for one frame, then moves away; the
    // painting must show from the first frame on and come back where the
    // sprite was.
    const std::string sprite = ".process s0, 2\n    PARAMS 0\n" + set_local("graph", 2) + set_local("x", 11) +
                               set_local("y", 11) + "    FRAME\n" + set_local("x", 200) +
                               "w0:\n    FRAME\n    JUMP w0\n";
    // Graphic 1 goes at x 10. Then graphic 1 at x 23, mirrored: the centre, its top-left pixel,
    // moves to the right edge, so "dcba" covers x 20..23. Then graphic 2 at x 30, 200 %, as 4 x 4
    // "t". Then graphic 1 at x 39, clipped to region 1 (2 x 2 at (40, 10)), leaving only
    // "bc"/"fg".
    const std::string puts = call(0, "put", {"0", "1", "10", "10"}) +
                             call(1, "xput", {"0", "1", "23", "10", "0", "100", "1", "0"}) +
                             call(2, "xput", {"0", "2", "30", "10", "0", "200", "0", "0"}) +
                             "    PUSH4 1, 40, 10, 2\n    PUSH 2\n    CALLFDROP define_region\n" +
                             call(3, "xput", {"0", "1", "39", "10", "0", "100", "0", "1"});
    // The expected background across x 10..43 and y 10..13.
    const char* painted =
        "abcd......dcba......tttt......bc..\n"
        "efgh......hgfe......tttt......fg..\n"
        "ijkl......lkji......tttt..........\n"
        "....................tttt..........\n";
    // One frame: the sprite over the painting.
    ok(program({puts, "    PUSH r+9\n    CALLP s0\n    ASSIGNDROP\n    FRAME\n"}, {}, sprite));
    // The 2 x 2 sprite of colour 20 at (11, 11) covers f, g, j and k for that one frame.
    EXPECT_EQ(screen(plat.copia, 10, 10, 34, 4),
              "abcd......dcba......tttt......bc..\n"
              "etth......hgfe......tttt......fg..\n"
              "ittl......lkji......tttt..........\n"
              "....................tttt..........\n");
    // Three frames: the sprite has gone, the painting is whole again.
    auto o = ok(
        program({puts, "    PUSH r+9\n    CALLP s0\n    ASSIGNDROP\n    FRAME\n    FRAME\n    FRAME\n"}, {}, sprite));
    // The sprite has moved to x 200, and the frame shows the painting whole again where it stood.
    EXPECT_EQ(screen(plat.copia, 10, 10, 34, 4), painted);
    EXPECT_EQ(screen(plat.copia2, 10, 10, 34, 4), painted);
    // put and xput each return 0.
    EXPECT_EQ(results(o, 4), (std::vector<std::int32_t>{0, 0, 0, 0}));
    // clear_screen empties the background and, from the next frame, the screen.
    o = ok(program({puts, "    FRAME\n", call(4, "clear_screen", {}), "    FRAME\n"}));
    // clear_screen returns 0. After the following FRAME, both buffers are empty.
    EXPECT_EQ(o.word("r", 4), 0);
    for (std::uint8_t p : plat.copia2) ASSERT_EQ(p, 0);
    for (std::uint8_t p : plat.copia) ASSERT_EQ(p, 0);
}

TEST_F(Painting, PutScreenAndLoadScreen) {
    // put_screen: the graphic's top-left corner on the screen's, whatever its centre.
    auto o = ok(program({call(0, "put_pixel", {"300", "100", "5"}), call(1, "put_screen", {"0", "4"}), "    FRAME\n"}));
    // The pixel painted at (300, 100) was overwritten, because graphic 4 fills all 320 x 200
    // pixels from the top-left corner.
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), plat.copia2.begin()));
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), plat.copia.begin()));
    EXPECT_EQ(o.word("r", 1), 0);
    // A small graphic: the rest of the screen is cleared; a failed lookup changes nothing.
    o = ok(program(
        {call(0, "put_screen", {"0", "4"}), call(1, "put_screen", {"0", "2"}), call(2, "put_screen", {"0", "999"})},
        {121}));
    // Only graphic 2's four pixels remain. The failed lookup of graphic 999 raises error 121,
    // which is ignored, and leaves the screen as graphic 2 left it.
    int inked = 0;
    for (std::uint8_t p : plat.copia2) inked += p != 0;
    EXPECT_EQ(inked, 4);
    EXPECT_EQ(screen(plat.copia2, 0, 0, 3, 3), "tt.\ntt.\n...\n");

    // load_screen: a MAP centred on (3, 2) and a PCX without points, each
    // shown from the top-left corner and unloaded again.
    formats::Image m = test_image(6, 4, 1, 5);
    // The centre (3, 2) must not shift the picture, which still starts at the top-left corner.
    m.points = {{3, 2}};
    put("s.map", formats::make_map(m, pal.data()));
    formats::Image p = test_image(5, 3, 1, 11);
    put("s.pcx", formats::make_pcx(p, pal.data()));
    for (const char* name : {"s.map", "s.pcx"}) {
        // name[2] tells "s.map" from "s.pcx".
        const formats::Image& img = name[2] == 'm' ? m : p;
        o = ok(program({call(0, "put_pixel", {"300", "100", "5"}),
                        call(1, "load_screen", {std::string("\"") + name + "\""}), "    FRAME\n"}));
        EXPECT_EQ(o.word("r", 1), 0);
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) {
                // Every pixel outside the image, including the one painted at (300, 100), must be
                // 0.
                std::uint8_t want = x < img.width && y < img.height ? img.pixels[y * img.width + x] : 0;
                ASSERT_EQ(plat.copia2[y * 320 + x], want) << name << " " << x << "," << y;
            }
        // No map code in file 0 stays in use, so load_screen unloaded the image again.
        for (int c = library::first_map_code; c < library::file0_codes; c++) ASSERT_EQ(lib.file0_table[c], nullptr);
    }
    // A missing file stops the player with status 26 and error 143.
    o = run(program({call(0, "load_screen", {"\"none.map\""})}));
    EXPECT_EQ(o.status, 26);
    EXPECT_NE(o.err.find("error 143 in load_screen"), std::string::npos) << o.err;
}

// --- graphics ---

TEST_F(Painting, MapPixels) {
    // Graphic 1 (4 x 3) read and written at and past every edge.
    struct Case {
        int x, y;
        bool inside;
    } cases[] = {{0, 0, true},  {3, 0, true},   {0, 2, true},  {3, 2, true},        {-1, 0, false},
                 {4, 0, false}, {0, -1, false}, {0, 3, false}, {INT_MAX, 0, false}, {0, INT_MIN, false}};
    // All reads come before the writes, so each read sees graphic 1's original colours.
    std::vector<std::string> steps;
    int slot = 0;
    for (const Case& c : cases)
        steps.push_back(call(slot++, "map_get_pixel", {"0", "1", std::to_string(c.x), std::to_string(c.y)}));
    for (const Case& c : cases)
        steps.push_back(call(slot++, "map_put_pixel", {"0", "1", std::to_string(c.x), std::to_string(c.y), "0x1FE"}));
    auto o = ok(program(steps));
    const int n = static_cast<int>(std::size(cases));
    for (int i = 0; i < n; i++) {
        const Case& c = cases[i];
        // An inside point (x, y) reads y * 4 + x + 1; for example, (3, 2) reads 12.
        EXPECT_EQ(o.word("r", i), c.inside ? c.y * 4 + c.x + 1 : 0) << c.x << "," << c.y;
        EXPECT_EQ(o.word("r", n + i), 0) << "map_put_pixel leaves its first argument";
    }
    // Only the four corners were inside; 0xFE is above 26, so each corner prints as '#'.
    EXPECT_EQ(picture_of(find_graphic(0, 1)), "#bc#\nefgh\n#jk#\n");
    EXPECT_EQ(find_graphic(0, 1).pixels[0], 0xFE);
}

TEST_F(Painting, BlockCopiesClippedAtEveryEdge) {
    // Into an 8 x 5 map filled with `fill`, from graphic 1 (a..l) or 3 (a ring of
    // '#' round a hole of colour 0, which is not copied).
    struct Case {
        // The coordinates are 64-bit so that INT_MIN and INT_MAX can be written and printed
        // without overflow.
        const char* what;
        int fill, source;
        std::int64_t dx, dy, sx, sy, w, h;
        const char* picture;
    } cases[] = {
        {"whole", 0, 1, 0, 0, 0, 0, 4, 3, "abcd....\nefgh....\nijkl....\n........\n........\n"},
        {"part", 0, 1, 2, 1, 1, 1, 2, 2, "........\n..fg....\n..jk....\n........\n........\n"},
        {"left edge", 0, 1, -2, 0, 0, 0, 4, 3, "cd......\ngh......\nkl......\n........\n........\n"},
        {"top edge", 0, 1, 0, -2, 0, 0, 4, 3, "ijkl....\n........\n........\n........\n........\n"},
        {"right and bottom edges", 0, 1, 6, 3, 0, 0, 4, 3, "........\n........\n........\n......ab\n......ef\n"},
        {"x of -10: ten columns fall off", 0, 1, -10, 0, -8, 0, 12, 3,
         "cd......\ngh......\nkl......\n........\n........\n"},
        {"rectangle wider than the source", 0, 1, 0, 0, 2, 0, 8, 5,
         "cd......\ngh......\nkl......\n........\n........\n"},
        {"source x before the source", 0, 1, 0, 0, -2, 0, 4, 3, "..ab....\n..ef....\n..ij....\n........\n........\n"},
        {"colour 0 not copied", 9, 3, 1, 1, 0, 0, 3, 3, "iiiiiiii\ni###iiii\ni#i#iiii\ni###iiii\niiiiiiii\n"},
        {"empty width", 0, 1, 0, 0, 0, 0, 0, 3, "........\n........\n........\n........\n........\n"},
        {"negative height", 0, 1, 0, 0, 0, 0, 4, -3, "........\n........\n........\n........\n........\n"},
        {"far right", 0, 1, 1000000000, 0, 0, 0, INT_MAX, INT_MAX,
         "........\n........\n........\n........\n........\n"},
        {"far left, huge", 0, 1, INT_MIN, INT_MIN, 0, 0, INT_MAX, INT_MAX,
         "........\n........\n........\n........\n........\n"},
        {"source far right", 0, 1, 0, 0, INT_MAX, 0, INT_MAX, 3, "........\n........\n........\n........\n........\n"},
        {"source far off", 0, 1, 0, 0, INT_MIN, INT_MIN, INT_MAX, INT_MAX,
         "........\n........\n........\n........\n........\n"},
    };
    for (const Case& c : cases) {
        // new_map makes the 8 x 5 map 1000 filled with `fill`. The copy then takes the w x h
        // rectangle at (sx, sy) of the source into map 1000 at (dx, dy). In "x of -10",
        // destination columns -10..1 take source columns -8..3, so only c and d land, at x 0 and
        // 1.
        auto o =
            ok(program({call(0, "new_map", {"8", "5", "0", "0", std::to_string(c.fill)}),
                        call(1, "map_block_copy",
                             {"0", "1000", std::to_string(c.dx), std::to_string(c.dy), std::to_string(c.source),
                              std::to_string(c.sx), std::to_string(c.sy), std::to_string(c.w), std::to_string(c.h)})}));
        // map_block_copy returns 0 even when nothing is copied.
        EXPECT_EQ(o.word("r", 1), 0) << c.what;
        EXPECT_EQ(picture_of(find_graphic(0, 1000)), c.picture) << c.what;
    }
}

TEST_F(Painting, AGraphicCopiedOntoItselfIsReadAsItWas) {
    // Shifting a map one pixel right onto itself, by block copy and by map_put:
    // the copy reads the picture from before it began (colour 0 still not copied).
    for (const char* how : {"block", "put"}) {
        // Both forms copy map 1000 onto itself one pixel to the right.
        std::string self = how[0] == 'b'
                               ? call(2, "map_block_copy", {"0", "1000", "1", "0", "1000", "0", "0", "8", "3"})
                               : call(2, "map_put", {"0", "1000", "1000", "1", "0"});
        // The first copy puts graphic 1 at the left of map 1000. The self-copy then has to produce
        // "aabcd": if it read pixels already written, row 0 would come out as "aaaaa".
        ok(program({call(0, "new_map", {"8", "3", "0", "0", "0"}),
                    call(1, "map_block_copy", {"0", "1000", "0", "0", "1", "0", "0", "4", "3"}), self}));
        EXPECT_EQ(picture_of(find_graphic(0, 1000)), "aabcd...\neefgh...\niijkl...\n") << how;
    }
}

// Like the block-copy cases, but map_put and map_xput place a whole graphic by its centre, its
// top-left pixel here. For "200 %", graphic 2 at (5, 2) grows to 4 x 4 and is cut to 3 x 3 by the
// map's edges.
TEST_F(Painting, MapPutAndXputClippedToTheDestination) {
    struct Case {
        const char* what;
        std::string call;
        const char* picture;
    } cases[] = {
        {"put", call(1, "map_put", {"0", "1000", "1", "0", "0"}), "abcd....\nefgh....\nijkl....\n........\n........\n"},
        {"right and bottom", call(1, "map_put", {"0", "1000", "1", "6", "3"}),
         "........\n........\n........\n......ab\n......ef\n"},
        {"left and top", call(1, "map_put", {"0", "1000", "1", "-2", "-1"}),
         "gh......\nkl......\n........\n........\n........\n"},
        {"far outside", call(1, "map_put", {"0", "1000", "1", "2147483647", "-2147483648"}),
         "........\n........\n........\n........\n........\n"},
        {"mirrored (the centre too)", call(1, "map_xput", {"0", "1000", "1", "3", "0", "0", "100", "1"}),
         "dcba....\nhgfe....\nlkji....\n........\n........\n"},
        {"200 %", call(1, "map_xput", {"0", "1000", "2", "5", "2", "0", "200", "0"}),
         "........\n........\n.....ttt\n.....ttt\n.....ttt\n"},
        {"a quarter turn", call(1, "map_xput", {"0", "1000", "1", "0", "3", "90000", "100", "0"}),
         "dhl.....\ncgk.....\nbfj.....\naei.....\n........\n"},
    };
    for (const Case& c : cases) {
        auto o = ok(program({call(0, "new_map", {"8", "5", "0", "0", "0"}), c.call}));
        // Each call returns 0 whatever it clipped.
        EXPECT_EQ(o.word("r", 1), 0) << c.what;
        EXPECT_EQ(picture_of(find_graphic(0, 1000)), c.picture) << c.what;
    }
}

TEST_F(Painting, TheDrawingTargetIsRestored) {
    // After any mix of painting calls, failed ones included, the sprite drawer
    // points where it pointed before.
    ok(program({}));
    // The canvas as a run that paints nothing leaves it.
    const render2d::Canvas before = render2d::ren.c;
    // The mix includes failing calls: graph 999 raises error 121, which is ignored. A region of 40
    // is also passed to xput.
    ok(program({call(0, "new_map", {"8", "5", "0", "0", "0"}), call(1, "map_put", {"0", "1000", "1", "1", "1"}),
                call(2, "map_xput", {"0", "1000", "1", "1", "1", "1000", "50", "3"}),
                call(3, "map_block_copy", {"0", "1000", "-1", "-1", "1", "0", "0", "9", "9"}),
                call(4, "map_put", {"0", "1000", "999", "1", "1"}),
                call(5, "xput", {"0", "1", "5", "5", "0", "100", "0", "40"}), call(6, "put", {"0", "1", "-1", "-1"}),
                call(7, "screen_copy", {"0", "0", "1000", "0", "0", "8", "5"})},
               {121}));
    const render2d::Canvas& after = render2d::ren.c;
    // The same target buffer, the same size and the same clip rectangle as before.
    EXPECT_EQ(after.copia, before.copia);
    EXPECT_EQ(
        (std::vector<int>{after.vga_an, after.vga_al, after.clipx0, after.clipy0, after.clipx1, after.clipy1}),
        (std::vector<int>{before.vga_an, before.vga_al, before.clipx0, before.clipy0, before.clipx1, before.clipy1}));
}

TEST_F(Painting, ControlPoints) {
    // Graphic 3 has points (1, 1), (2, 0), (-5, 7), (11, 1).
    struct Case {
        int n;
        int x, y;  // -99: nothing stored
    } cases[] = {{0, 1, 1}, {1, 2, 0}, {2, -5, 7}, {3, 11, 1}, {4, -99, -99}, {-1, -99, -99}, {INT_MIN, -99, -99}};
    for (const Case& c : cases) {
        auto o = ok(program({call(0, "get_point", {"0", "3", std::to_string(c.n), "gx", "gy"})}));
        // get_point returns 0 and stores the point as the graphic holds it, relative to the
        // top-left pixel.
        EXPECT_EQ((std::vector<int>{o.word("r"), o.word("gx"), o.word("gy")}), (std::vector<int>{0, c.x, c.y})) << c.n;
    }
}

// Graphic 3's centre is (1, 1), so point 1 at (2, 0) lies one pixel right of it and one up. At 200
// %, point 2 (-5, 7) is 6 left and 6 down, doubled to 12, giving (88, 62). At 50 %, the offsets of
// 1 are halved toward zero, leaving the centre. At resolution 10, x 1005 counts as pixel 100 and
// the result is scaled by 10 again.
TEST_F(Painting, RealPointsOfTheCallersGraphic) {
    struct Case {
        const char* what;
        int n, x, y, angle, size, flags, resolution;
        int gx, gy;
    } cases[] = {
        {"the centre is the process's position", 0, 100, 50, 0, 100, 0, 0, 100, 50},
        {"a point up and right", 1, 100, 50, 0, 100, 0, 0, 101, 49},
        {"mirrored left-right", 1, 100, 50, 0, 100, 1, 0, 99, 49},
        {"mirrored top-bottom", 1, 100, 50, 0, 100, 2, 0, 101, 51},
        {"200 %", 2, 100, 50, 0, 200, 0, 0, 88, 62},
        {"50 %, quotients toward zero", 1, 100, 50, 0, 50, 0, 0, 100, 50},
        {"resolution 10 at 1005", 0, 1005, 505, 0, 100, 0, 10, 1000, 500},
        {"resolution 10, point 1", 1, 1005, 505, 0, 100, 0, 10, 1010, 490},
        {"a quarter turn: up, and x truncates below 100", 3, 100, 100, 90000, 100, 0, 0, 99, 90},
        {"half a turn", 3, 100, 100, 180000, 100, 0, 0, 90, 100},
        {"a quarter turn, mirrored both ways: y truncates below 110", 3, 100, 100, 90000, 100, 3, 0, 100, 109},
    };
    for (const Case& c : cases) {
        auto o = ok(program({set_local("file", 0), set_local("graph", 3), set_local("x", c.x), set_local("y", c.y),
                             set_local("angle", c.angle), set_local("size", c.size), set_local("flags", c.flags),
                             set_local("resolution", c.resolution),
                             call(0, "get_real_point", {std::to_string(c.n), "gx", "gy"})}));
        // get_real_point returns the point number it was given.
        EXPECT_EQ((std::vector<int>{o.word("r"), o.word("gx"), o.word("gy")}), (std::vector<int>{c.n, c.gx, c.gy}))
            << c.what;
    }
}

TEST_F(Painting, ConvertPalette) {
    // Table word p = 255 - p, word 1 = 0x1FF (its low byte counts).
    std::string table = ".global tab[256] = 255, 511";
    // Words 2..255 hold 255 - p. Word 0 is 255 and word 1 is 511, whose low byte is also 255.
    for (int p = 2; p < 256; p++) table += ", " + std::to_string(255 - p);
    auto o = ok(program({table + "\n", call(0, "convert_palette", {"0", "1", "tab"})}));
    EXPECT_EQ(o.word("r"), 0);
    auto g = find_graphic(0, 1);
    // Pixel 1 maps through word 1 to 511 & 0xFF, which is 255. Pixel p maps to 255 - p, so the
    // list reads 255, 253, 252, …, 243.
    std::vector<std::uint8_t> want = {255};
    for (int p = 2; p <= 12; p++) want.push_back(static_cast<std::uint8_t>(255 - p));
    EXPECT_EQ(pixels_of(g), want);

    // The whole table must lie in the program's data area (or one live block).
    const std::int64_t top = vm::vm.imem_max;
    // 256 words starting at top - 256 end exactly at the top. Starting at top - 255, the last word
    // falls outside.
    struct Case {
        std::int64_t at;
        bool fits;
    } cases[] = {{top - 256, true}, {top - 255, false}, {0, false}, {-1, false}, {INT_MAX, false}};
    for (const Case& c : cases) {
        o = run(program({table + "\n", call(0, "convert_palette", {"0", "1", std::to_string(c.at)})}));
        // Running a program leaves imem_max as it was, so `top` stays valid for every case.
        ASSERT_EQ(vm::vm.imem_max, top);
        EXPECT_EQ(o.status, c.fits ? 0 : 26) << c.at;
        if (!c.fits) {
            EXPECT_NE(o.err.find("error 136 in convert_palette"), std::string::npos) << o.err;
        }
    }
}

// After put_screen of graphic 4 and a frame, the composed frame equals `pattern`. screen_copy
// scales a region of it into a graphic by a fixed-point step of 1/256 pixel.
TEST_F(Painting, ScreenCopyScalesTheComposedFrame) {
    auto frame = [&](int x, int y) { return pattern[y * 320 + x]; };
    // The whole screen into 160 x 100: every second pixel of every second row.
    ok(program({call(0, "put_screen", {"0", "4"}), "    FRAME\n", call(1, "new_map", {"160", "100", "0", "0", "0"}),
                call(2, "screen_copy", {"0", "0", "1000", "0", "0", "160", "100"})}));
    // Copying 320 x 200 into 160 x 100 steps two pixels each way, so pixel (c, r) comes from (2c,
    // 2r).
    auto g = find_graphic(0, 1000);
    for (int r = 0; r < 100; r++)
        for (int c = 0; c < 160; c++) ASSERT_EQ(g.pixels[r * 160 + c], frame(2 * c, 2 * r)) << c << "," << r;

    // Region 1 (30 x 40 at (10, 20)) into a rectangle cut by the graphic's
    // edges: 45 x 45 at (5, 5), steps 170 and 227; the rest stays 0.
    auto o =
        ok(program({call(0, "put_screen", {"0", "4"}), "    FRAME\n", call(1, "new_map", {"50", "50", "0", "0", "0"}),
                    "    PUSH4 1, 10, 20, 30\n    PUSH 40\n    CALLFDROP define_region\n",
                    call(2, "screen_copy", {"1", "0", "1000", "5", "5", "60", "80"}),
                    call(3, "new_map", {"4", "4", "0", "0", "0"}),
                    call(4, "screen_copy", {"0", "0", "1001", "-5", "-5", "1000", "1000"})}));
    // screen_copy returns its first argument, the region number 1.
    EXPECT_EQ(o.word("r", 2), 1);
    g = find_graphic(0, 1000);
    for (int r = 0; r < 50; r++)
        for (int c = 0; c < 50; c++) {
            // Only the 45 x 45 part from (5, 5) on is written. The steps come from 30 * 256 / 45 =
            // 170 and 40 * 256 / 45 = 227 after truncation. For column 49, 44 * 170 >> 8 is 29,
            // the region's last column, x 39.
            const bool in = r >= 5 && c >= 5;
            ASSERT_EQ(g.pixels[r * 50 + c], in ? frame(10 + ((c - 5) * 170 >> 8), 20 + ((r - 5) * 227 >> 8)) : 0)
                << c << "," << r;
        }
    // Negative x and y count as 0; the size is cut to the graphic: 320 / 4 = step 80 columns.
    g = find_graphic(0, 1001);
    // Steps of 320 / 4 = 80 columns and 200 / 4 = 50 rows.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) ASSERT_EQ(g.pixels[r * 4 + c], frame(80 * c, 50 * r));
}

// --- files ---

TEST_F(Painting, SavedPcxReadsBackInImageMagick) {
    // The test needs an outside PCX reader, so it is skipped when none is installed.
    if (!fs::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
    // Graphics 1 (even width), 3 (odd width: rows padded) and 4 (long runs).
    auto o = ok(program({call(0, "save_pcx", {"0", "1", "\"a.pcx\""}), call(1, "save_pcx", {"0", "3", "\"b.pcx\""}),
                         call(2, "save_pcx", {"0", "4", "\"c.pcx\""})}));
    // save_pcx returns 1 on success.
    EXPECT_EQ(results(o, 3), (std::vector<std::int32_t>{1, 1, 1}));
    for (auto [name, code] : {std::pair{"a", 1}, std::pair{"b", 3}, std::pair{"c", 4}}) {
        // Converts each file to raw 8-bit RGB triples, one for each pixel, in row order.
        const std::string cmd = std::string("/usr/bin/convert ") + name + ".pcx -depth 8 rgb:" + name + ".rgb";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        auto g = find_graphic(0, code);
        const std::string rgb = slurp(std::string(name) + ".rgb");
        // The byte count proves that the padding of odd-width rows did not leak into the picture.
        ASSERT_EQ(rgb.size(), static_cast<std::size_t>(3 * g.width * g.height)) << name;
        for (int i = 0; i < g.width * g.height; i++)
            for (int k = 0; k < 3; k++)
                ASSERT_EQ(static_cast<std::uint8_t>(rgb[3 * i + k]), pal[3 * g.pixels[i] + k] * 4)
                    << name << " pixel " << i;
    }
}

TEST_F(Painting, SavedMapReadsBackWithoutPoints) {
    fs::create_directory("map");
    // The name uses backslashes as separators. The file still lands in "map/ring.map", a folder
    // named after the extension, with the rest of the path dropped.
    auto o = ok(program({call(0, "save_map", {"0", "3", "\"some\\\\dir\\\\ring.map\""})}));
    EXPECT_EQ(o.word("r"), 1);
    ASSERT_TRUE(fs::exists("map/ring.map"));  // the folder named after the extension
    const std::string bytes = slurp("map/ring.map");
    std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
    std::uint8_t* block = nullptr;
    std::uint8_t filepal[768];
    // parse_map returns 0 on success and allocates `block`, which is freed at the end.
    ASSERT_EQ(library::parse_map(file, &block, filepal), 0);
    auto g = library::graphic_of(block + formats::map_lead);
    // Graphic 3 has four control points, but none of them is saved.
    EXPECT_EQ(g.points, 0);
    EXPECT_EQ(picture_of(g), "###\n#.#\n###\n");
    // The palette in the file is the one f.fpg was loaded with.
    EXPECT_EQ(std::vector<std::uint8_t>(filepal, filepal + 768), pal);
    std::free(block);
}

TEST_F(Painting, AFailedSaveLeavesTheOldFileWhole) {
    // An old file the failed save must leave untouched.
    const std::string old_contents(100, 'o');
    { std::ofstream("c.pcx") << old_contents; }
    // A file size limit stands in for a full disk.
    struct rlimit saved;
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // SIGXFSZ is ignored, so writing past the limit makes the write fail instead of ending the
    // process.
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 4096 bytes is the file size limit.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // With error 100 ignored, save_pcx of the 320 x 200 graphic 4 returns 0. Without it, save_map
    // stops the player.
    auto o = run(program({call(0, "save_pcx", {"0", "4", "\"c.pcx\""})}, {100}));
    auto stopped = run(program({call(0, "save_map", {"0", "4", "\"c.pcx\""})}));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit and handler are put back before any expectation can end the test early, so later
    // tests write files normally.
    std::signal(SIGXFSZ, handler);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.word("r"), 0);
    EXPECT_EQ(stopped.status, 26);
    EXPECT_NE(stopped.err.find("error 100 in save_map"), std::string::npos) << stopped.err;
    EXPECT_EQ(slurp("c.pcx"), old_contents);
    int files = 0;
    // Apart from f.fpg, only c.pcx remains.
    for (const auto& e : fs::directory_iterator(".")) files += e.path().filename() != "f.fpg";
    EXPECT_EQ(files, 1);  // no temporary file left behind

    // A name that cannot be created.
    o = run(program({call(0, "save_pcx", {"0", "1", "\"" + std::string(300, 'n') + ".pcx\""})}));
    // A 300-character name cannot be created and raises error 123.
    EXPECT_EQ(o.status, 26);
    EXPECT_NE(o.err.find("error 123 in save_pcx"), std::string::npos) << o.err;
    // An empty name fails in the same way, and with 123 ignored save_map returns 0.
    o = run(program({call(0, "save_map", {"0", "1", "\"\""})}, {123}));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.word("r"), 0);
}

// --- errors ---

TEST_F(Painting, ErrorsAndTheirResults) {
    // Each call alone, after file 0 (f.fpg) and file 1 (f.fpg again) and map 1000:
    // not ignored it stops the player with that error; ignored it leaves `result`.
    struct Case {
        std::string fn;
        std::vector<std::string> args;
        // result is what r[0] holds once the error is ignored. In many cases it is the call's
        // first argument.
        int error, result;
    } cases[] = {
        {"map_get_pixel", {"64", "1", "0", "0"}, 109, 64},
        {"map_get_pixel", {"-1", "1", "0", "0"}, 109, -1},
        {"map_get_pixel", {"0", "0", "0", "0"}, 110, 0},
        {"map_get_pixel", {"0", "2000", "0", "0"}, 110, 0},
        {"map_get_pixel", {"1", "1000", "0", "0"}, 110, 1},
        {"map_get_pixel", {"5", "1", "0", "0"}, 111, 5},
        {"map_get_pixel", {"0", "999", "0", "0"}, 121, 0},
        {"map_get_pixel", {"0", "1001", "0", "0"}, 121, 0},
        {"map_put_pixel", {"0", "999", "0", "0", "1"}, 121, 0},
        {"get_point", {"0", "999", "0", "gx", "gy"}, 121, 0},
        {"get_point", {"0", "3", "0", "2147483647", "gy"}, 136, 0},
        {"get_point", {"0", "3", "0", "gx", "0"}, 136, 0},
        {"put", {"64", "1", "0", "0"}, 109, 64},
        {"put", {"0", "999", "0", "0"}, 121, 0},
        {"xput", {"1", "1000", "0", "0", "0", "100", "0", "0"}, 110, 1},
        {"put_screen", {"5", "1"}, 111, 5},
        {"map_put", {"0", "999", "1", "0", "0"}, 121, 0},
        {"map_put", {"0", "1000", "999", "0", "0"}, 121, 0},
        {"map_xput", {"1", "1", "1000", "0", "0", "0", "100", "0"}, 110, 1},
        {"map_block_copy", {"0", "1000", "0", "0", "999", "0", "0", "1", "1"}, 121, 0},
        {"map_block_copy", {"0", "999", "0", "0", "1", "0", "0", "1", "1"}, 121, 0},
        {"map_block_copy", {"1", "1", "0", "0", "1000", "0", "0", "1", "1"}, 110, 1},
        {"map_block_copy", {"64", "1", "0", "0", "1", "0", "0", "1", "1"}, 109, 64},
        {"map_block_copy", {"7", "1", "0", "0", "1", "0", "0", "1", "1"}, 111, 7},
        {"screen_copy", {"32", "0", "1000", "0", "0", "1", "1"}, 108, 32},
        {"screen_copy", {"-1", "0", "1000", "0", "0", "1", "1"}, 108, -1},
        {"screen_copy", {"0", "0", "999", "0", "0", "1", "1"}, 121, 0},
        {"convert_palette", {"0", "999", "r"}, 121, 0},
        {"save_pcx", {"0", "999", "\"x.pcx\""}, 121, 0},
        {"save_map", {"9", "1", "\"x.map\""}, 111, 0},
        {"get_real_point", {"4", "gx", "gy"}, 133, 4},
        {"get_real_point", {"-1", "gx", "gy"}, 133, -1},
        {"get_real_point", {"0", "gx", "-5"}, 136, 0},
    };
    // A second load_fpg makes file 1, new_map makes map 1000 in file 0, and graph 3 gives
    // get_real_point a graphic with four points.
    const std::string setup =
        call(60, "load_fpg", {"fname"}) + call(61, "new_map", {"4", "4", "0", "0", "1"}) + set_local("graph", 3);
    for (const Case& c : cases) {
        const std::string what = c.fn + " error " + std::to_string(c.error);
        auto o = run(program({setup, call(0, c.fn, c.args)}));
        EXPECT_EQ(o.status, 26) << what;
        EXPECT_NE(o.err.find("error " + std::to_string(c.error) + " in " + c.fn), std::string::npos)
            << what << ": " << o.err;
        // The same call with its error ignored must end normally.
        o = run(program({setup, call(0, c.fn, c.args)}, {c.error}));
        EXPECT_EQ(o.status, 0) << what << ": " << o.err;
        EXPECT_EQ(o.word("r"), c.result) << what;
        // No failing call stores a point, and none leaves a file behind.
        EXPECT_EQ(o.word("gx"), -99) << what;
        EXPECT_FALSE(fs::exists("x.pcx") || fs::exists("x.map")) << what;
    }
}

}  // namespace

namespace {

TEST_F(Painting, ExtremeArgumentsWithGraphicsLoaded) {
    // Every painting call that takes coordinates, sizes or angles, with each
    // argument meeting every extreme value next to the others: the run ends
    // normally (or on an error raised by number), never in a crash (the
    // sanitizer build checks for overflows and stray accesses).
    const char* values[] = {"-2147483648", "-1", "0", "1", "100", "90000", "2147483647"};
    // Each pass j gives free argument k the value number (3k + j) % 7. Because 3 and 7 share no
    // factor, each argument meets all seven values over the seven passes, and its neighbours hold
    // different values each time. In pass 0, the first three values are INT_MIN, 1 and INT_MAX.
    const int nv = static_cast<int>(std::size(values));
    struct Fn {
        const char* name;
        std::vector<std::string> fixed;  // leading arguments kept as given
        // These arguments come right after `fixed`.
        int free;                        // arguments after them that take the extreme values
    } fns[] = {{"xput", {"0", "1"}, 6},
               {"map_xput", {"0", "1000", "3"}, 5},
               {"map_block_copy", {"0", "1000"}, 6},
               {"screen_copy", {"0", "0", "1000"}, 4},
               {"put_pixel", {}, 3},
               {"map_put_pixel", {"0", "1000"}, 3}};
    for (const Fn& f : fns)
        for (int j = 0; j < nv; j++) {
            std::vector<std::string> args = f.fixed;
            for (int k = 0; k < f.free; k++) args.push_back(values[(k * 3 + j) % nv]);
            // Inserting at index 4 gives: file, graph 1000, dx, dy, source graph 1, sx, sy, w, h.
            if (std::string(f.name) == "map_block_copy") args.insert(args.begin() + 4, "1");  // the source graph
            // Map 1000 is 7 x 5, centred on (3, 2) and filled with colour 9. Errors 108 (a region
            // number) and 121 (a missing graphic) are the only ones ignored.
            auto o = run(program({call(1, "new_map", {"7", "5", "3", "2", "9"}), call(0, f.name, args)}, {108, 121}));
            EXPECT_EQ(o.status, 0) << f.name << " pass " << j << ": " << o.err;
        }
    const char* locals[] = {"x", "y", "angle", "size", "flags", "resolution"};
    for (int j = 0; j < nv; j++)
        for (int n = 0; n < 4; n++) {
            std::vector<std::string> steps = {set_local("graph", 3)};
            // x, y, angle, size, flags and resolution of the main process take the same rotating
            // pattern of extremes.
            for (int k = 0; k < 6; k++) steps.push_back(set_local(locals[k], std::stoi(values[(k * 3 + j) % nv])));
            steps.push_back(call(0, "get_real_point", {std::to_string(n), "gx", "gy"}));
            // Points 0..3 all exist in graphic 3, so any error here comes from the extreme locals.
            auto o = run(program(steps));
            EXPECT_EQ(o.status, 0) << "get_real_point pass " << j << " point " << n << ": " << o.err;
        }
}

}  // namespace
