// Fonts and text objects: FNT files built by the resource tool, font numbers,
// lying fonts, the text table's reuse rules, boxes, write_in_map, and fonts
// following a forced palette.
#include <cstring>

#include "platform/platform.h"
#include "tests/res_helpers.h"

namespace {

using namespace kemdx;
using namespace kemdx::test;
using library::lib;

class Fonts : public InTempDir {
protected:
    // A sheet of 4 x 6 cells from 'A': A has 3 inked columns, B 2, C none.
    void make_font(const char* file, const std::vector<std::uint8_t>& pal) {
        // The 12 x 6 sheet holds three 4-wide cells side by side: columns 0-3 are A, 4-7 are B and
        // 8-11 are C.
        formats::Image sheet;
        sheet.width = 12;
        sheet.height = 6;
        sheet.pixels.assign(72, 0);
        // Ink in columns 0 and 2 gives A a width of 3. Column 5 is B's column 1, so B's width is
        // 2. C's cell stays blank, so C gets width 0.
        for (int y = 0; y < 6; y++) {
            sheet.pixels[y * 12 + 0] = static_cast<std::uint8_t>(10 + y);
            sheet.pixels[y * 12 + 2] = 20;
            sheet.pixels[y * 12 + 5] = static_cast<std::uint8_t>(30 + y);
        }
        std::string why;
        formats::Bytes fnt;
        ASSERT_TRUE(tools::write_png("sheet.png", sheet, pal.data(), &why)) << why;
        // The 4 x 6 cell size and the starting character 'A' must match the sheet drawn above, or
        // the widths checked in the tests shift.
        ASSERT_TRUE(tools::build_fnt("sheet.png", 4, 6, 'A', &fnt, &why)) << why;
        put(file, fnt);
    }
};

TEST_F(Fonts, NumbersInfoAndGlyphs) {
    make_font("f.fnt", ramp_palette());
    // The freed number 1 is handed out again by the third load, and unloading font 0 returns 0
    // while, per the last check, font 0 stays loaded.
    auto o = run(calls_program({{"load_fnt", {"\"f.fnt\""}}, {"load_fnt", {"\"f.fnt\""}}, {"unload_fnt", {"1"}},
                                {"load_fnt", {"\"f.fnt\""}}, {"unload_fnt", {"0"}}}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(results(o, 5), (std::vector<std::int32_t>{1, 2, 1, 1, 0}));
    const library::FontInfo& fi = lib.f_i[1];
    EXPECT_EQ(fi.ancho, 2);  // (3 + 2) / 2
    EXPECT_EQ(fi.espacio, 1);
    EXPECT_EQ(fi.alto, 6);
    EXPECT_STREQ(fi.name, "f.fnt");
    library::Glyph a = library::glyph(1, 'A'), c = library::glyph(1, 'C');
    ASSERT_EQ(a.width, 3);
    // Glyph rows are stored at the glyph's own width, so A's row 5, column 2 is at index 3 * 5 + 2
    // = 17. That is where the 20 from sheet column 2 lands.
    EXPECT_EQ(a.pixels[0], 10);
    EXPECT_EQ(a.pixels[3 * 5 + 2], 20);
    // B is 2 wide, so row 1, column 1 is index 2 + 1. It holds 30 + 1 from sheet column 5.
    EXPECT_EQ(library::glyph(1, 'B').pixels[2 + 1], 31);  // row 1, column 1
    EXPECT_EQ(c.width, 0);
    // Even a character with no inked columns still moves the pen by 1, the same value as espacio
    // here.
    EXPECT_EQ(library::advance(1, 'C'), 1);
    EXPECT_NE(lib.fonts[0], nullptr);  // font 0 stays
}

TEST_F(Fonts, LyingFontsAreRefused) {
    std::vector<formats::Image> glyphs(256);
    glyphs['a'] = test_image(3, 4);
    glyphs['b'] = test_image(2, 4);
    auto pal = ramp_palette();
    formats::Bytes good = formats::make_fnt(glyphs, {}, pal.data());
    // Each call copies the valid file and overwrites one 32-bit field, so every case differs from
    // a good font in exactly one place.
    auto set32 = [&](std::size_t at, std::int32_t v) { formats::Bytes b = good; formats::wr32(&b[at], v); return b; };
    // Table entries are 16 bytes per character. The cases below treat +0 as the width, +8 as the
    // vertical offset and +12 as the pixel offset.
    const std::size_t a = formats::fnt_table + 16 * 'a';
    // Dropping the last byte leaves the last glyph's pixels one byte short.
    formats::Bytes cut = good;
    cut.resize(cut.size() - 1);
    struct Case {
        const char* what;
        formats::Bytes file;
    } cases[] = {
        {"glyph past the end", cut},
        {"offset past the end", set32(a + 12, 1 << 30)},
        {"offset inside the header", set32(a + 12, 100)},
        {"negative width", set32(a, -3)},
        {"width above 255", set32(a, 256)},
        {"negative vertical offset", set32(a + 8, -1)},
        {"no character with a width", formats::make_fnt({}, {}, pal.data())},
        {"cut in the table", formats::Bytes(good.begin(), good.begin() + 3000)},
        {"not a font", formats::make_pal(pal.data())},
    };
    // Each broken file must raise error 115 and leave slot 1 empty, so a rejected font never
    // half-loads.
    for (const Case& c : cases) {
        put("bad.fnt", c.file);
        auto o = run(calls_program({{"load_fnt", {"\"bad.fnt\""}}}));
        EXPECT_NE(o.err.find("error 115 in load_fnt"), std::string::npos) << c.what << ": " << o.err;
        EXPECT_EQ(lib.fonts[1], nullptr) << c.what;
    }
    // With 114 given as an ignorable error, a missing file does not end the run and load_fnt
    // yields 0.
    auto o = run(calls_program({{"load_fnt", {"\"none.fnt\""}}}, {114}));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.word("r"), 0);
}

// Errors 116, 117 and 119 are ignored, so the bad font 40, alignment 9 and out-of-range entries
// below fall back or pass through instead of stopping the script. move_text sets entry 5 to (0, 0)
// before the boxes are measured.
TEST_F(Fonts, TextTableReuseErrorsAndBoxes) {
    auto o = run(R"(
.string s, 10, "ab"
.global v = -42
.global r[12]
main:
    TYPE 1
    PARAMS 0
    PUSH 116
    CALLFDROP ignore_error
    PUSH 117
    CALLFDROP ignore_error
    PUSH 119
    CALLFDROP ignore_error
    PUSH r
    PUSH4 0, 10, 20, 0
    PUSH s
    CALLF write          ; 1
    ASSIGNDROP
    PUSH r+1
    PUSH4 0, 50, 50, 4
    PUSH s
    CALLF write          ; 2
    ASSIGNDROP
    PUSH r+2
    PUSH4 0, 50, 50, 4
    PUSH s
    CALLF write          ; 2 again: same place and alignment
    ASSIGNDROP
    PUSH r+3
    PUSH4 0, 10, 20, 0
    PUSH s
    CALLF write          ; 3: entry 1 is never taken over
    ASSIGNDROP
    PUSH r+4
    PUSH4 40, 7, 7, 9
    PUSH s
    CALLF write          ; 4, with font 0 and alignment 0
    ASSIGNDROP
    PUSH r+5
    PUSH4 0, 100, 100, 4
    PUSH v
    CALLF write_int      ; 5
    ASSIGNDROP
    PUSH r+6
    PUSH3 5, 0, 0
    CALLF move_text
    ASSIGNDROP
    PUSH r+7
    PUSH 3
    CALLF delete_text
    ASSIGNDROP
    PUSH r+8
    PUSH 256
    CALLF delete_text
    ASSIGNDROP
    PUSH r+9
    PUSH3 300, 1, 1
    CALLF move_text
    ASSIGNDROP
    PUSH 0
    CALLF exit
)");
    ASSERT_EQ(o.status, 0) << o.err;
    // Deleting entry 3 returns 3. The out-of-range entries 256 and 300 come back unchanged as
    // results.
    EXPECT_EQ(results(o, 10), (std::vector<std::int32_t>{1, 2, 2, 3, 4, 5, 5, 3, 256, 300}));
    EXPECT_EQ(lib.texto[3].font, nullptr);
    EXPECT_EQ(lib.texto[4].font, lib.fonts[0]);
    EXPECT_EQ(lib.texto[4].alignment, 0);
    EXPECT_EQ(lib.texto[5].kind, 1);
    // Boxes: "ab" in the 6 x 8 font centred on (50, 50); "-42" centred on (0, 0).
    struct Box {
        int entry, x, y, w, h;
    } boxes[] = {{1, 10, 20, 12, 8}, {2, 44, 46, 12, 8}, {5, -9, -4, 18, 8}};
    for (const Box& b : boxes) {
        std::int32_t x, y, w, h;
        ASSERT_TRUE(library::text_layout(b.entry, &x, &y, &w, &h));
        EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{b.x, b.y, b.w, b.h})) << b.entry;
    }
}

// Each pass writes at x = i, so no entry can be reused. Entries 1-255 fill up, and the 256th write
// raises error 118, which ends the run with status 26 before delete_text is reached.
TEST_F(Fonts, FullTextTableAndDeleteAll) {
    auto full = run(R"(
.string s, 10, "x"
.global i
main:
    TYPE 1
    PARAMS 0
l:  PUSH 0
    PUSHGLOBAL i
    PUSH3 0, 0, s
    CALLFDROP write
    PUSH i
    PREINC
    PUSH 256
    LT
    JUMPF done
    JUMP l
done:
    PUSH 0
    CALLF delete_text
    CALLF exit
)");
    EXPECT_EQ(full.status, 26);
    EXPECT_NE(full.err.find("error 118 in write"), std::string::npos) << full.err;
    EXPECT_NE(lib.texto[255].font, nullptr);
    // The two writes differ in y, so they take two entries. delete_text 0 then clears every entry.
    auto o = run(calls_program({{"write", {"0", "1", "1", "0", "65"}}, {"write", {"0", "2", "1", "0", "65"}},
                                {"delete_text", {"0"}}}));
    ASSERT_EQ(o.status, 0) << o.err;
    for (const library::Text& t : lib.texto) EXPECT_EQ(t.font, nullptr);
}

TEST_F(Fonts, WriteInMap) {
    auto o = run(calls_program({{"write_in_map", {"0", "\"AB\"", "8"}}, {"write_in_map", {"0", "\"\"", "0"}},
                                {"write_in_map", {"40", "\"A\"", "0"}}, {"write_in_map", {"0", "\"A\"", "9"}}},
                               {116, 117}));
    ASSERT_EQ(o.status, 0) << o.err;
    // The first two maps get codes 1000 and 1001 in file 0.
    EXPECT_EQ(results(o, 4), (std::vector<std::int32_t>{1000, 1001, 40, 0}));
    library::Graphic ab = library::find_graphic(0, 1000), empty = library::find_graphic(0, 1001);
    EXPECT_EQ(ab.width, 12);
    EXPECT_EQ(ab.height, 8);
    // Alignment 8 puts the centre on the bottom-right pixel, (12 - 1, 8 - 1).
    EXPECT_EQ(ab.centre_x(), 11);
    EXPECT_EQ(ab.centre_y(), 7);
    library::Glyph a = library::glyph(0, 'A');
    // The left 6 columns of the 12-wide map must match A's 6-wide glyph row by row.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 6; x++) EXPECT_EQ(ab.pixels[y * 12 + x], a.pixels[y * 6 + x]) << x << "," << y;
    // An empty string still makes a map, but one with width 0 and its centre at (0, 0).
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.centre_x(), 0);
    EXPECT_EQ(empty.centre_y(), 0);
}

TEST_F(Fonts, FontsFollowAForcedPaletteAndComeBackFromTheFile) {
    auto pal = ramp_palette(), forced = ramp_palette(17), later = ramp_palette(40);
    make_font("f.fnt", pal);
    put("forced.pal", formats::make_pal(forced.data()));
    put("later.pal", formats::make_pal(later.data()));
    auto o = run(calls_program({{"force_pal", {"\"forced.pal\""}}, {"load_fnt", {"\"f.fnt\""}}}));
    ASSERT_EQ(o.status, 0) << o.err;
    library::Glyph a = library::glyph(1, 'A');
    // Colour 10's red, green and blue start at byte 30 because each palette entry takes three
    // bytes.
    int want = platform::find_color(pal[30], pal[31], pal[32]);  // colour 10 of the font's palette
    EXPECT_EQ(a.pixels[0], want);
    // A matching pixel_crc marks the glyphs as already converted for the current palette.
    EXPECT_EQ(lib.f_i[1].pixel_crc, lib.palcrc);

    // Forcing ends and another palette comes: the next draw restores the file's pixels.
    platform::plat.adaptar_paleta = 0;
    std::memcpy(platform::plat.paleta, later.data(), 768);
    library::follow_palette();
    library::checkpal_font(1);
    EXPECT_EQ(library::glyph(1, 'A').pixels[0], 10);
    EXPECT_EQ(lib.f_i[1].pixel_crc, lib.palcrc);
}

}  // namespace

// Control point 0 with x = -1 means "no centre": the middle is used.
TEST(Graphics, UnsetCentreMeansMiddle) {
    // The map is 9 x 4 with control point 0 at (-1, 3). Since x is -1, the y of 3 is ignored and
    // the centre becomes (9 / 2, 4 / 2) = (4, 2).
    std::uint8_t* rec = library::new_map_block(9, 4, -1, 3);
    ASSERT_NE(rec, nullptr);
    library::Graphic g = library::graphic_of(rec);
    EXPECT_EQ(g.centre_x(), 4);
    EXPECT_EQ(g.centre_y(), 2);
    library::free_map_block(rec);
}

// Anchors at the ends of the 32-bit range: the box is clamped, never wrapped.
TEST(Texts, LayoutAtExtremeAnchorsDoesNotWrap) {
    // The system font fills fonts[0], which the entry below borrows directly.
    runtime::system_font();
    library::reset();
    library::Text& t = library::lib.texto[1];
    t.font = library::lib.fonts[0];
    ASSERT_NE(t.font, nullptr);
    t.kind = 0;
    t.value = 'W';
    // Right alignment would compute INT32_MIN - 6. The test expects that to stay at INT32_MIN
    // rather than wrap to a large positive x.
    t.x = INT32_MIN;
    t.y = INT32_MAX;
    t.alignment = 2;  // right-aligned: x - width
    std::int32_t x, y, w, h;
    ASSERT_TRUE(library::text_layout(1, &x, &y, &w, &h));
    EXPECT_EQ(x, INT32_MIN);
    EXPECT_EQ(y, INT32_MAX);
    EXPECT_EQ(w, 6);
    // The library is reset again so the hand-filled entry does not leak into later tests.
    library::reset();
}
