// Graphics and palettes: FPG, MAP and PCX loading (round trips through the
// resource tools), slots and map codes, the lookup rule, bad files, palette
// installation and forcing, and the palette effects.
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "tests/res_helpers.h"

namespace {

using namespace kemdx;
using namespace kemdx::test;
using library::find_graphic;
using library::lib;
using platform::plat;

// Adds nothing to InTempDir; each test writes its input files with put and then runs a program
// that loads them.
class Resources : public InTempDir {};

// Round trip: PNGs are written, packed by the FPG and MAP builders, and a PCX is made directly.
// Each graphic must load with the same pixels, and control points must land where they were given.
// The FPG entry for code 7 carries points (2,1) and (0,0); code 12 carries none.
TEST_F(Resources, ToolBuiltFilesLoadPixelForPixel) {
    auto pal = ramp_palette();
    formats::Image a = test_image(5, 3, 7), b = test_image(1, 4, 12);  // b: 1 wide, PCX lines padded
    std::string why;
    ASSERT_TRUE(tools::write_png("a.png", a, pal.data(), &why)) << why;
    ASSERT_TRUE(tools::write_png("b.png", b, pal.data(), &why)) << why;
    formats::Bytes fpg, map;
    ASSERT_TRUE(tools::build_fpg({{7, "a.png", {{2, 1}, {0, 0}}}, {12, "b.png", {}}}, &fpg, &why)) << why;
    ASSERT_TRUE(tools::build_map("a.png", {{4, 2}}, &map, &why)) << why;
    put("set.fpg", fpg);
    put("one.map", map);
    // Bytes per line is the width rounded up to even. For b, 1 + (1 & 1) = 2, so every PCX line
    // holds one padding byte that the loader must drop.
    put("thin.pcx", formats::make_pcx(b, pal.data(), b.width + (b.width & 1)));

    auto o = run(calls_program({{"load_fpg", {"\"set.fpg\""}}, {"load_map", {"\"one.map\""}},
                                {"load_map", {"\"thin.pcx\""}}}));
    ASSERT_EQ(o.status, 0) << o.err;
    // load_fpg gives file number 0. Each load_map gives the next map code, starting at 1000.
    EXPECT_EQ(results(o, 3), (std::vector<std::int32_t>{0, 1000, 1001}));

    // The FPG graphics and the loaded maps are all found in file 0, by their codes 7, 12, 1000 and
    // 1001.
    auto g7 = find_graphic(0, 7), g12 = find_graphic(0, 12), m = find_graphic(0, 1000), p = find_graphic(0, 1001);
    EXPECT_EQ(pixels_of(g7), a.pixels);
    ASSERT_EQ(g7.points, 2);
    EXPECT_EQ(g7.point_x(0), 2);
    EXPECT_EQ(g7.point_y(0), 1);
    EXPECT_EQ(pixels_of(g12), b.pixels);
    EXPECT_EQ(g12.points, 0);
    EXPECT_EQ(pixels_of(m), a.pixels);
    // The MAP's only control point, (4,2), becomes its centre.
    EXPECT_EQ(m.centre_x(), 4);
    EXPECT_EQ(m.centre_y(), 2);
    EXPECT_EQ(pixels_of(p), b.pixels);
    // b is 1 x 4 with no point, so the centre is halfway: 1/2 = 0 across and 4/2 = 2 down.
    EXPECT_EQ(p.centre_x(), 0);  // no control point: the middle
    EXPECT_EQ(p.centre_y(), 2);
    // The first file loaded brought its palette.
    EXPECT_EQ(std::memcmp(plat.paleta, pal.data(), 768), 0);
    EXPECT_EQ(lib.palcrc, formats::palette_crc(pal.data()));
}

// A PCX written by another program: colours must survive, whatever indexes it chose.
TEST_F(Resources, PcxWrittenByImageMagick) {
    // The test needs the converter binary at that exact path; without it the test is skipped
    // rather than failed.
    if (!fs::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
    auto pal = ramp_palette();
    formats::Image a = test_image(7, 5, 1, 37);
    std::string why;
    ASSERT_TRUE(tools::write_png("a.png", a, pal.data(), &why)) << why;
    // The converter may renumber the palette. So the check below compares the RGB each pixel
    // shows, not its index.
    ASSERT_EQ(std::system("/usr/bin/convert a.png -type Palette PCX:im.pcx"), 0);
    auto o = run(calls_program({{"load_map", {"\"im.pcx\""}}}));
    ASSERT_EQ(o.status, 0) << o.err;
    auto g = find_graphic(0, 1000);
    ASSERT_EQ(g.width, 7);
    ASSERT_EQ(g.height, 5);
    // 35 is 7 x 5 pixels, with three colour components each.
    for (int i = 0; i < 35; i++)
        for (int c = 0; c < 3; c++)
            ASSERT_EQ(plat.paleta[3 * g.pixels[i] + c], pal[3 * a.pixels[i] + c]) << "pixel " << i;
}

// Results in order: files 0 and 1, then map 1000, then unload_fpg gives 0, then the reload takes
// the freed slot 0 again. Map 1000 in file 0 and file 1 must both outlive the unload of file 0.
TEST_F(Resources, SlotsAndMapsSurviveUnloading) {
    auto pal = ramp_palette();
    put("a.fpg", formats::make_fpg({test_image(2, 2, 1)}, pal.data()));
    auto o = run(calls_program({{"load_fpg", {"\"a.fpg\""}}, {"load_fpg", {"\"a.fpg\""}},
                                {"new_map", {"2", "2", "0", "0", "5"}}, {"unload_fpg", {"0"}},
                                {"load_fpg", {"\"a.fpg\""}}, {"unload_map", {"5"}}}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(results(o, 6), (std::vector<std::int32_t>{0, 1, 1000, 0, 0, 5}));
    EXPECT_NE(find_graphic(0, 1000).record, nullptr);
    EXPECT_NE(find_graphic(1, 1).record, nullptr);
}

// Map codes run from 1000 to 1999. Starting at 1998, the third code wraps round to 1000, and the
// loop then takes every code up to 1997.
TEST_F(Resources, MapCodesWrapAndRunOut) {
    library::reset();
    lib.next_map_code = 1998;
    auto add = [] { return library::add_map(library::new_map_block(1, 1, 0, 0)); };
    EXPECT_EQ(add(), 1998);
    EXPECT_EQ(add(), 1999);
    EXPECT_EQ(add(), 1000);
    for (int i = 1001; i < 1998; i++) ASSERT_EQ(add(), i);
    std::uint8_t* last = library::new_map_block(1, 1, 0, 0);
    // Once every code is used, add_map refuses with 0 and keeps nothing, so the test frees the
    // refused block itself.
    EXPECT_EQ(library::add_map(last), 0);  // all 1000 taken
    library::free_map_block(last);
}

// After the run, the loaded FPG is still in lib, so get_graphic can be called directly. Each case
// pairs a file and code with the error it must raise. Files 64 and -1 give 109. Codes 2000 and 0
// in file 0, or 1000 in file 1, give 110. Code 5 in the empty file 1 gives 111. Absent codes in
// file 0 give 121.
TEST_F(Resources, LookupRuleErrors) {
    put("a.fpg", formats::make_fpg({test_image(2, 2, 1)}, ramp_palette().data()));
    ASSERT_EQ(run(calls_program({{"load_fpg", {"\"a.fpg\""}}})).status, 0);
    struct Case {
        int file, code, error;
    } cases[] = {{64, 1, 109}, {-1, 1, 109}, {0, 2000, 110}, {0, 0, 110}, {1, 1000, 110},
                 {1, 5, 111},  {0, 5, 121},  {0, 1001, 121}};
    for (const Case& c : cases) {
        vm::vm.nomitidos = 1;
        vm::vm.omitidos[0] = c.error;  // any other number would stop the player
        EXPECT_EQ(library::get_graphic(c.file, c.code).record, nullptr) << c.file << "," << c.code;
    }
    // With nothing ignored, a valid lookup must succeed and return the 2-wide image.
    vm::vm.nomitidos = 0;
    EXPECT_EQ(library::get_graphic(0, 1).width, 2);
}

// Width 0 or 32769 gives 153. A centre outside a 10 x 10 map (x 10 or y -1) gives 155, and colour
// 256 gives 154. Status 26 is the run stopped by the error. A refused call must leave code 1000
// unused.
TEST_F(Resources, NewMapChecksItsArguments) {
    struct Case {
        const char *w, *h, *x, *y, *colour;
        int error;
    } cases[] = {{"1", "1", "0", "0", "255", 0},   {"0", "10", "0", "0", "1", 153},
                 {"32769", "1", "0", "0", "1", 153}, {"10", "10", "10", "0", "1", 155},
                 {"10", "10", "0", "-1", "1", 155}, {"10", "10", "0", "0", "256", 154}};
    for (const Case& c : cases) {
        auto o = run(calls_program({{"new_map", {c.w, c.h, c.x, c.y, c.colour}}}));
        if (c.error == 0) {
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.word("r"), 1000);
            EXPECT_EQ(find_graphic(0, 1000).pixels[0], 255);
        } else {
            EXPECT_EQ(o.status, 26);
            EXPECT_NE(o.err.find("error " + std::to_string(c.error) + " in new_map"), std::string::npos) << o.err;
            EXPECT_EQ(find_graphic(0, 1000).record, nullptr);
        }
    }
}

// Short, empty and lying files: the error for a wrong file, and nothing kept.
TEST_F(Resources, BadFilesAreRefusedWholly) {
    auto pal = ramp_palette();
    formats::Bytes fpg = formats::make_fpg({test_image(3, 2, 1), test_image(2, 2, 2)}, pal.data());
    formats::Bytes map = formats::make_map(test_image(3, 2), pal.data());
    formats::Bytes pcx = formats::make_pcx(test_image(3, 2), pal.data());
    // The damaging lambdas take the bytes by value, so each case alters its own copy and fpg, map
    // and pcx stay whole for the next case.
    auto cut = [](formats::Bytes b, std::size_t n) { b.resize(b.size() - n); return b; };
    auto set32 = [](formats::Bytes b, std::size_t at, std::int32_t v) { formats::wr32(&b[at], v); return b; };
    auto set16 = [](formats::Bytes b, std::size_t at, std::int32_t v) { formats::wr16(&b[at], v); return b; };
    // The offsets used below come from the make_fpg layout. e2 + 4 is the field the case name
    // calls the entry length.
    const std::size_t e2 = 1352 + 64 + 4 + 6;  // second FPG entry
    struct Case {
        const char* what;
        formats::Bytes file;
        const char* fn;
        int error;
    } cases[] = {
        {"empty fpg", {}, "load_fpg", 106},
        {"fpg cut inside an entry", cut(fpg, 3), "load_fpg", 106},
        {"fpg cut inside a header", cut(fpg, 64), "load_fpg", 106},
        {"fpg entry length past the end", set32(fpg, e2 + 4, 5000), "load_fpg", 106},
        {"fpg pixels beyond the entry", set32(fpg, 1352 + 52, 40), "load_fpg", 106},
        {"fpg negative points", set32(fpg, 1352 + 60, -1), "load_fpg", 106},
        {"fpg without palette", cut(fpg, fpg.size() - 100), "load_fpg", 106},
        {"map cut", cut(map, 1), "load_map", 144},
        {"map of width 0", set16(map, 8, 0), "load_map", 144},
        {"map with too many points", set16(map, 1392, 9), "load_map", 144},
        {"pcx without palette", cut(pcx, 10), "load_map", 144},
        {"pcx of negative width", set16(pcx, 8, -5), "load_map", 144},
        {"pcx with lying bytes per line", set16(pcx, 66, 1), "load_map", 144},
        {"pcx with huge height", set16(pcx, 10, 30000), "load_map", 144},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "load_map", 144},
    };
    // Each damaged file is written under the same name, so one load call serves every case.
    for (const Case& c : cases) {
        put("bad", c.file);
        auto o = run(calls_program({{c.fn, {"\"bad\""}}}));
        EXPECT_EQ(o.status, 26) << c.what;
        EXPECT_NE(o.err.find("error " + std::to_string(c.error) + " in " + c.fn), std::string::npos)
            << c.what << ": " << o.err;
        // A refused file must leave nothing behind: no FPG in slot 0, no entry in file 0's code
        // table and no palette loaded.
        EXPECT_EQ(lib.g[0].fpg, nullptr) << c.what;
        for (int code = 0; code < library::file0_codes; code++) ASSERT_EQ(lib.file0_table[code], nullptr) << c.what;
        EXPECT_EQ(plat.paleta_cargada, 0) << c.what;
        // Ignored, the call gives its failure result and the program goes on.
        auto ign = run(calls_program({{c.fn, {"\"bad\""}}, {"new_map", {"1", "1", "0", "0", "1"}}}, {c.error}));
        EXPECT_EQ(ign.status, 0) << c.what;
        EXPECT_EQ(results(ign, 2), (std::vector<std::int32_t>{0, 1000})) << c.what;
    }
}

// The entries have codes 1, 1000 and 3. Loading stops at the entry with code 1000, so code 1 is
// present and code 3 never is.
TEST_F(Resources, FpgListEndsAtCodeZeroOrShortLength) {
    auto pal = ramp_palette();
    formats::Bytes fpg = formats::make_fpg({test_image(2, 2, 1), test_image(2, 2, 1000), test_image(2, 2, 3)}, pal.data());
    put("a.fpg", fpg);
    auto o = run(calls_program({{"load_fpg", {"\"a.fpg\""}}}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(find_graphic(0, 1).record, nullptr);
    EXPECT_EQ(find_graphic(0, 3).record, nullptr);  // after the entry with code 1000
}

// Results: maps 1000 and 1001, force_pal gives 1, and the FPG gets file 0. The first load_pal
// gives 0 while forced, with error 183 ignored. force_pal 0 gives 0, and load_pal then gives 1.
// The installed palette stays a throughout.
TEST_F(Resources, FirstPaletteWinsUntilForced) {
    auto a = ramp_palette(), b = ramp_palette(20);
    formats::Image img = test_image(4, 4);
    // Pixel 0 is set to index 0 so the loop below can check that index 0 is never remapped.
    img.pixels[0] = 0;
    put("a.map", formats::make_map(img, a.data()));
    put("b.map", formats::make_map(img, b.data()));
    put("b.fpg", formats::make_fpg({img}, b.data()));
    put("a.pal", formats::make_pal(a.data()));
    auto o = run(calls_program({{"load_map", {"\"a.map\""}}, {"load_map", {"\"b.map\""}},
                                {"force_pal", {"\"a.pal\""}}, {"load_fpg", {"\"b.fpg\""}},
                                {"load_pal", {"\"a.pal\""}}, {"force_pal", {"0"}}, {"load_pal", {"\"a.pal\""}}},
                               {183}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(results(o, 7), (std::vector<std::int32_t>{1000, 1001, 1, 0, 0, 0, 1}));
    EXPECT_EQ(std::memcmp(plat.paleta, a.data(), 768), 0);
    EXPECT_EQ(pixels_of(find_graphic(0, 1001)), img.pixels);  // not forced: indexes kept
    // Forced: every pixel of the FPG went to the nearest colour of the forced palette.
    auto g = find_graphic(0, 1);
    for (int i = 0; i < 16; i++) {
        int p = img.pixels[i];
        // The expected index is the one find_color picks, in the installed palette a, for the RGB
        // the pixel had in palette b.
        int want = p == 0 ? 0 : platform::find_color(b[3 * p], b[3 * p + 1], b[3 * p + 2]);
        EXPECT_EQ(g.pixels[i], want) << i;
    }
}

TEST_F(Resources, LoadPalTakesThePaletteOfEveryKindOfFile) {
    auto pal = ramp_palette(9);
    // The font gets its own palette, distinct from pal, so the fnt case proves load_pal read the
    // font's palette.
    std::vector<std::uint8_t> glyph_pal = ramp_palette(30);
    std::vector<formats::Image> glyphs(256);
    glyphs['a'] = test_image(2, 2);
    struct Case {
        const char* what;
        formats::Bytes file;
        const std::uint8_t* expect;
    } cases[] = {
        {"pal", formats::make_pal(pal.data()), pal.data()},
        {"fpg", formats::make_fpg({test_image(1, 1)}, pal.data()), pal.data()},
        {"map", formats::make_map(test_image(1, 1), pal.data()), pal.data()},
        {"pcx", formats::make_pcx(test_image(3, 3), pal.data()), pal.data()},
        {"fnt", formats::make_fnt(glyphs, {}, glyph_pal.data()), glyph_pal.data()},
    };
    for (const Case& c : cases) {
        put("p", c.file);
        auto o = run(calls_program({{"load_pal", {"\"p\""}}}));
        ASSERT_EQ(o.status, 0) << c.what << o.err;
        EXPECT_EQ(o.word("r"), 1);
        EXPECT_EQ(std::memcmp(plat.paleta, c.expect, 768), 0) << c.what;
        EXPECT_EQ(plat.paleta_cargada, 1);
    }
    // A file of unknown kind gives error 103; a missing file gives 102.
    put("junk", {1, 2, 3});
    EXPECT_NE(run(calls_program({{"load_pal", {"\"junk\""}}})).err.find("error 103"), std::string::npos);
    EXPECT_NE(run(calls_program({{"load_pal", {"\"none\""}}})).err.find("error 102"), std::string::npos);
}

// Loading a palette while the screen is visible starts a fade back in: red output at 0, speed 8
// and the fading flag set.
TEST_F(Resources, NewPaletteOnAVisibleScreenFadesBackAndRecoloursTheSystemFont) {
    auto pal = ramp_palette(5);
    put("a.pal", formats::make_pal(pal.data()));
    auto o = run(calls_program({{"load_pal", {"\"a.pal\""}}}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(plat.dacout_r, 0);  // fading back in
    EXPECT_EQ(plat.dacout_speed, 8);
    EXPECT_EQ(vm::vm.mem[mm::fading], 1);
    EXPECT_EQ(lib.palcrc, formats::palette_crc(pal.data()));
    // The ink of the built-in font is the colour nearest to white; the search skips it.
    int white = plat.last_c1;
    const std::uint8_t* glyphs = library::lib.system_font + formats::fnt_glyphs;
    int ink = 0;
    // 256 * 48 bytes of glyph data follow fnt_glyphs. Finding last_c1 among them shows the
    // built-in font was recoloured with the new white.
    for (int i = 0; i < 256 * 48; i++) ink += glyphs[i] == white;
    EXPECT_GT(ink, 0);
    EXPECT_NE(platform::find_color(63, 63, 63), white);
}

TEST_F(Resources, PaletteEffects) {
    // The arguments 0, 100 and 250 become the red, green and blue fade targets 64, 0 and -64, and
    // the fourth argument, 64, becomes the speed.
    auto o = run(calls_program({{"fade", {"0", "100", "250", "64"}}}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(plat.dacout_r, 64);
    EXPECT_EQ(plat.dacout_g, 0);
    EXPECT_EQ(plat.dacout_b, -64);
    EXPECT_EQ(plat.dacout_speed, 64);
    EXPECT_EQ(vm::vm.mem[mm::fading], 1);

    std::uint8_t before[768];
    struct Roll {
        const char *first, *count, *shift;
        std::vector<std::pair<int, int>> moves;  // colour from -> to
    } rolls[] = {
        {"250", "10", "1", {{250, 251}, {254, 255}, {255, 250}}},
        {"16", "8", "-1", {{16, 23}, {17, 16}, {23, 22}}},
        {"-16", "0", "5", {{16, 16}}},
    };
    for (const Roll& r : rolls) {
        auto p = run(calls_program({{"roll_palette", {r.first, r.count, r.shift}}}));
        ASSERT_EQ(p.status, 0) << p.err;
        // After the run, system_dac holds the colours before rolling and paleta holds them after,
        // so colour from must now sit at index to.
        std::memcpy(before, platform::system_dac, 768);
        for (auto [from, to] : r.moves)
            EXPECT_EQ(std::memcmp(&plat.paleta[3 * to], &before[3 * from], 3), 0) << r.first << ": " << from;
        EXPECT_EQ(plat.activar_paleta, 1);
    }

    auto s = run(calls_program({{"set_color", {"-1", "70", "0", "-3"}}, {"find_color", {"63", "63", "63"}},
                                {"find_color", {"0", "0", "0"}}}));
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(plat.paleta[3], 6);
    EXPECT_EQ(plat.paleta[4], 0);
    EXPECT_EQ(plat.paleta[5], 3);
    // set_color returns -1. Neither find_color result is 0, and the search for white does not
    // return the built-in font's ink colour last_c1.
    auto r = results(s, 3);
    EXPECT_EQ(r[0], -1);
    EXPECT_NE(r[1], 0);
    EXPECT_NE(r[1], plat.last_c1);
    EXPECT_NE(r[2], 0);
}

}  // namespace
