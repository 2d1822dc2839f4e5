// The text layer: layout by anchor and alignment, glyphs with their vertical
// offsets, characters without glyphs, clipping on each side of the screen,
// write_int, drawn boxes, and anchors at the ends of the 32-bit range.
#include <climits>
#include <map>

#include "platform/platform.h"
#include "render2d/render2d.h"
#include "tests/res_helpers.h"

namespace {

using namespace kemdx;
using namespace kemdx::test;
using library::lib;
using platform::plat;

// A font whose characters are easy to tell apart on screen (widths, heights,
// vertical offsets): A 3 x 2 with a hole at (1, 0); B 5 x 3 one row down;
// C no glyph; D 4 wide but no rows; '-' 2 x 1; '4' 4 x 2; '2' 3 x 2.
// Widths 3 5 4 2 4 3: average 3, space 1; height 4 (B's 3 rows + 1).
class Texts : public InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        std::vector<formats::Image> g(256);
        std::vector<int> oy(256, 0);
        auto glyph = [&](int c, int w, int h, int colour) {
            g[c].width = w;
            g[c].height = h;
            g[c].pixels.assign(static_cast<std::size_t>(w) * h, static_cast<std::uint8_t>(colour));
        };
        glyph('A', 3, 2, 10);
        g['A'].pixels[1] = 0;
        glyph('B', 5, 3, 20);
        oy['B'] = 1;
        glyph('D', 4, 0, 0);
        glyph('-', 2, 1, 30);
        glyph('4', 4, 2, 40);
        glyph('2', 3, 2, 50);
        auto pal = ramp_palette();
        put("t.fnt", formats::make_fnt(g, oy, pal.data()));
    }

    // Runs the calls after loading the font (font 1), shows one frame, ends.
    Outcome show(std::vector<Call> calls, const std::vector<int>& ignore = {}, const std::string& data = "") {
        calls.insert(calls.begin(), Call{"load_fnt", {"\"t.fnt\""}});
        std::string s = data + calls_program(calls, ignore);
        const std::string end = "    PUSH 0\n    CALLF exit\n";
        s.replace(s.rfind(end), 0, "    FRAME\n");
        Outcome o = run(s);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.word("r"), 1) << "font";
        // The glyphs' colours as they are now (the font follows the palette).
        names.clear();
        names[0] = '.';
        if (!lib.fonts[1]) return o;  // unloaded by the calls
        for (char c : std::string("AB-42")) {
            library::Glyph gl = library::glyph(1, c);
            names[gl.pixels[gl.width * gl.height - 1]] = static_cast<char>(c == 'A' ? 'a' : c == 'B' ? 'b' : c);
        }
        EXPECT_EQ(names.size(), 6u) << "the glyph colours must stay distinct";
        return o;
    }
    std::string picture(int x0, int y0, int w, int h) {
        std::string s;
        for (int y = y0; y < y0 + h; y++) {
            for (int x = x0; x < x0 + w; x++) {
                auto it = names.find(plat.copia[y * plat.vga_an + x]);
                s += it == names.end() ? '?' : it->second;
            }
            s += '\n';
        }
        return s;
    }
    int inked() {
        int n = 0;
        for (std::uint8_t p : plat.copia) n += p != 0;
        return n;
    }
    std::map<std::uint8_t, char> names;
};

struct Box {
    int x, y, w, h;
    bool operator==(const Box&) const = default;
};
Box box(int entry) {
    const library::Text& t = lib.texto[entry];
    return {t.box_x, t.box_y, t.box_w, t.box_h};
}
std::ostream& operator<<(std::ostream& o, const Box& b) {
    return o << "(" << b.x << "," << b.y << " " << b.w << "x" << b.h << ")";
}

TEST_F(Texts, AlignmentCodesMoveTheBox) {
    // "ABA" is 11 x 4; halves by shift: 5 and 2. Codes above 8 are refused by
    // write (error 117) and become 0.
    struct Case {
        int code;
        Box want;
    } cases[] = {{0, {100, 50, 11, 4}}, {1, {95, 50, 11, 4}}, {2, {89, 50, 11, 4}},
                 {3, {100, 48, 11, 4}}, {4, {95, 48, 11, 4}}, {5, {89, 48, 11, 4}},
                 {6, {100, 46, 11, 4}}, {7, {95, 46, 11, 4}}, {8, {89, 46, 11, 4}}};
    for (const Case& c : cases) {
        show({{"write", {"1", "100", "50", std::to_string(c.code), "\"ABA\""}}});
        EXPECT_EQ(box(1), c.want) << "code " << c.code;
    }
    // Width 31 centred on 100 starts at 85 (31 >> 1 = 15).
    show({{"write", {"1", "100", "50", "4", "\"ABBBBBA\""}}});
    EXPECT_EQ(box(1), (Box{85, 48, 31, 4}));
    // Characters without glyph advance by the space width, those with a
    // width but no rows by their width, as the layout counted them.
    show({{"write", {"1", "10", "10", "0", "\"ACADA\""}}});
    EXPECT_EQ(box(1).w, 3 + 1 + 3 + 4 + 3);
    EXPECT_EQ(picture(10, 10, 15, 2),
              "a.a.a.a....a.a.\n"
              "aaa.aaa....aaa.\n");
}

TEST_F(Texts, GlyphsWithOffsetsAndWriteInt) {
    show({{"write", {"1", "95", "48", "0", "\"ABA\""}}, {"write_int", {"1", "0", "100", "0", "v"}}}, {},
         ".global v = -42\n");
    EXPECT_EQ(picture(94, 47, 13, 6),
              ".............\n"
              ".a.a.....a.a.\n"
              ".aaabbbbbaaa.\n"
              "....bbbbb....\n"
              "....bbbbb....\n"
              ".............\n");
    EXPECT_EQ(picture(0, 100, 10, 2),
              "--4444222.\n"
              "..4444222.\n");
    EXPECT_EQ(box(2), (Box{0, 100, 9, 4}));
    EXPECT_EQ(inked(), 5 + 15 + 5 + 2 + 8 + 6);
}

TEST_F(Texts, ClippedOnEachSide) {
    struct Case {
        const char* name;
        int x, y;
        int px, py, pw, ph;  // the part of the screen shown
        const char* picture;
        int inked;
    } cases[] = {
        // A wholly left of column 0 is skipped, B straddles it, A follows whole.
        {"left", -4, 10, 0, 10, 8, 4,
         "....a.a.\n"
         "bbbbaaa.\n"
         "bbbb....\n"
         "bbbb....\n", 12 + 5},
        // The first character past the right edge is cut; the text ends there.
        {"right", 315, 10, 312, 10, 8, 4,
         "...a.a..\n"
         "...aaabb\n"
         "......bb\n"
         "......bb\n", 5 + 6},
        // Cut at the top: every character through the clipped path.
        {"top", 10, -1, 10, 0, 12, 3,
         "aaabbbbbaaa.\n"
         "...bbbbb....\n"
         "...bbbbb....\n", 3 + 15 + 3},
        {"bottom", 10, 198, 10, 198, 12, 2,
         "a.a.....a.a.\n"
         "aaabbbbbaaa.\n", 5 + 5 + 5},
    };
    for (const Case& c : cases) {
        show({{"write", {"1", std::to_string(c.x), std::to_string(c.y), "0", "\"ABA\""}}});
        EXPECT_EQ(picture(c.px, c.py, c.pw, c.ph), c.picture) << c.name;
        EXPECT_EQ(inked(), c.inked) << c.name;
        EXPECT_EQ(box(1), (Box{c.x, c.y, 11, 4})) << c.name;
    }
}

TEST_F(Texts, OffScreenFarAndUnloaded) {
    // Below or above the screen: not drawn and the box width stays 0. Anchors
    // at the ends of the range draw nothing and stay inside the buffer.
    const std::string lo = std::to_string(INT_MIN), hi = std::to_string(INT_MAX);
    show({{"write", {"1", "10", "200", "0", "\"ABA\""}},
          {"write", {"1", "10", "-4", "0", "\"ABA\""}},
          {"write", {"1", lo, "10", "2", "\"ABA\""}},
          {"write", {"1", hi, "10", "0", "\"ABA\""}},
          {"write", {"1", "10", lo, "8", "\"ABA\""}},
          {"write", {"1", lo, hi, "4", "\"ABBBBBBBBBBBBA\""}},
          {"write", {"1", "-10", "5", "0", "\"AB\""}}});
    EXPECT_EQ(box(1).w, 0);
    EXPECT_EQ(box(2).w, 0);
    EXPECT_EQ(box(5).w, 0);
    EXPECT_EQ(box(6).w, 0);
    EXPECT_EQ(box(4), (Box{INT_MAX, 10, 11, 4}));  // beside the screen, still laid out
    EXPECT_EQ(inked(), 0);
    EXPECT_EQ(box(7), (Box{-10, 5, 8, 4}));  // wholly left: nothing shows
    // A text whose font was unloaded is not drawn.
    show({{"write", {"1", "10", "10", "0", "\"ABA\""}}, {"unload_fnt", {"1"}}});
    EXPECT_EQ(inked(), 0);
}

}  // namespace
