// Mode-8 levels in the engine: load_wld builds the lists, links, textures, wall
// index, flags and general record; broken files and textures give their errors;
// textures are transposed once and never read from an unloaded file; the
// entity lists' index rule; the trigonometric and shade tables.
#include <cstring>

#include "mode8/engine.h"
#include "mode8/fixed.h"
#include "platform/platform.h"
#include "tests/res_helpers.h"
#include "tools/wldtext.h"

namespace {

using namespace kemdx;
using namespace kemdx::test;
using mode8::eng;

class Mode8Load : public InTempDir {
protected:
    // TearDown resets the mode-8 engine before InTempDir's own teardown, so a level loaded by one
    // test does not carry into the next.
    void TearDown() override {
        mode8::reset();
        InTempDir::TearDown();
    }
    // The level of `text` as a file.
    void put_level(const std::string& path, const std::string& text) {
        // Turns the text form into a Wld, writes it as binary WLD bytes, then stores those bytes
        // under `path`; `why` carries the parser's or writer's message into the failure output.
        formats::Wld w;
        formats::Bytes b;
        std::string why;
        ASSERT_TRUE(tools::parse_wld_text(text, &w, &why)) << why;
        ASSERT_TRUE(formats::write_wld(w, &b, &why)) << why;
        put(path, b);
    }
    // Textures: 8 x 8 floors 10 and 11, 4 x 4 walls 20..22, a 6 x 3 sky 50, and
    // two that cannot be level textures: 8 x 4 (30) and 6 x 6 (31).
    void put_textures() {
        // `pal` stays in the fixture because make_fpg receives only a pointer to its 768 bytes.
        pal = ramp_palette();
        put("t.fpg", formats::make_fpg({test_image(8, 8, 10), test_image(8, 8, 11), test_image(4, 4, 20),
                                        test_image(4, 4, 21), test_image(4, 4, 22), test_image(6, 3, 50),
                                        test_image(8, 4, 30), test_image(6, 6, 31)},
                                       pal.data()));
    }
    // Loads the FPG then the level, runs one frame so the engine's errors are reported.
    Outcome load(const std::string& level, const std::string& fpg = "0", const std::vector<int>& ignore = {}) {
        // `ignore` lists error numbers the program tells the engine to ignore before the calls;
        // the FPG is always loaded first so the level's texture codes can be found in it.
        std::string prog = calls_program({{"load_fpg", {"\"t.fpg\""}}, {"load_wld", {"\"" + level + "\"", fpg}}},
                                         ignore);
        // rfind takes the last "PUSH 0 / CALLF exit" and inserts a FRAME at that position, so one
        // frame runs before exit; if that text were absent, std::string::replace would throw
        // std::out_of_range.
        prog.replace(prog.rfind("    PUSH 0\n    CALLF exit"), 0, "    FRAME\n");
        return run(prog);
    }
    std::vector<std::uint8_t> pal;
};

// Six points, with points 4 and 5 linked to each other; two regions, where region 1 sits on region
// 0 through `below 0`; seven walls, where wall 1 is the doorway both regions share; two flags; and
// sky, lengths and angle for the general record.
const char* two_rooms = R"(name "Two rooms"
sky 50
lengths 10 20 -30
angle 90
point 0 0
point 256 0
point 256 256
point 0 256
point 512 0 link 5 type 3
point 512 256 link 4
region floor 0 ceil 128 floortex 10 ceiltex 11 shade 2
region floor 16 ceil 96 floortex 10 below 0 above 0 anchored type 0x40
wall 0 1 front 0 middle 20
wall 1 2 front 0 back 1 upper 21 lower 22 two-sided texx 3 texy -4
wall 2 3 front 0 middle 20 blocks
wall 3 0 front 0 middle 20 shade 5 param 7
wall 1 4 front 1 middle 20
wall 4 5 front 1 middle 20
wall 5 2 front 1 middle 20
flag 128 128 1
flag -300 100 2
)";

TEST_F(Mode8Load, BuildsTheWorldFromTheFile) {
    put_textures();
    put_level("a.wld", two_rooms);
    Outcome o = load("a.wld");
    ASSERT_EQ(o.status, 0) << o.err;
    // Both calls, load_fpg and load_wld, must return 0.
    EXPECT_EQ(results(o, 2), (std::vector<std::int32_t>{0, 0}));
    EXPECT_EQ(eng.oka_inicializada, 1);
    EXPECT_EQ(eng.OKA_Working, 1);
    for (int w : eng.mode8_list) EXPECT_EQ(w, -1);

    ASSERT_EQ(eng.Points.Number, 6);
    auto P = [](int i) { return eng.Points.Ptr[i]; };
    // Level coordinates become 16.16 fixed point: 512 becomes 512 << 16.
    EXPECT_EQ(P(4)->X, 512 << 16);
    EXPECT_EQ(P(2)->Y, 256 << 16);
    EXPECT_EQ(P(4)->Type, 3);
    EXPECT_EQ(P(4)->Link, P(5));
    EXPECT_EQ(P(5)->Link, P(4));
    EXPECT_EQ(P(0)->Link, nullptr);
    EXPECT_EQ(P(0)->Stamp, -1);

    ASSERT_EQ(eng.Regions.Number, 2);
    mode8::Region* r0 = eng.Regions.Ptr[0];
    mode8::Region* r1 = eng.Regions.Ptr[1];
    EXPECT_EQ(r0->CeilHeight, 128 << 16);
    EXPECT_EQ(r1->FloorHeight, 16 << 16);
    EXPECT_EQ(r0->Shade, 2);
    // The file gives type 0x40 plus `anchored`, and the engine stores 0x42, so `anchored` sets bit
    // 0x02.
    EXPECT_EQ(r1->Type, 0x42);
    EXPECT_EQ(r1->Index, 1);
    EXPECT_EQ(r1->Below, r0);
    EXPECT_EQ(r0->Above, nullptr);
    ASSERT_NE(r0->FloorTex, nullptr);
    EXPECT_EQ(r0->FloorTex->Code, 10);
    EXPECT_EQ(r0->FloorTex->Width, 8);
    // A width of 8 is 2^3, so WidthLog2 is 3.
    EXPECT_EQ(r0->FloorTex->WidthLog2, 3);
    EXPECT_EQ(r0->FloorTex->AnchorX, 4);  // control point 0 of the graphic
    // Loading a level only registers the texture; its pixels stay unread until LoadPic is called.
    EXPECT_EQ(r0->FloorTex->Data, nullptr);
    EXPECT_EQ(r0->CeilTex->Code, 11);
    EXPECT_EQ(r1->FloorTex, r0->FloorTex);  // one entry per code
    // Region 1 names no ceiltex, so no entry is made for it.
    EXPECT_EQ(r1->CeilTex, nullptr);

    ASSERT_EQ(eng.Walls.Number, 7);
    auto W = [](int i) { return eng.Walls.Ptr[i]; };
    EXPECT_EQ(W(0)->P1, P(0));
    // Wall 0 runs from (0,0) to (256,0), so its length is 256 << 16.
    EXPECT_EQ(W(0)->Length, 256 << 16);
    EXPECT_EQ(W(1)->Back, r1);
    EXPECT_EQ(W(0)->Back, nullptr);
    EXPECT_EQ(W(1)->Upper->Code, 21);
    EXPECT_EQ(W(1)->Lower->Code, 22);
    EXPECT_EQ(W(1)->Middle, nullptr);
    // Wall texture offsets are also 16.16; the negative texy is kept with its sign.
    EXPECT_EQ(W(1)->TexX, 3 << 16);
    EXPECT_EQ(W(1)->TexY, -4 * 65536);
    EXPECT_EQ(W(2)->Type, formats::wld_blocks);
    EXPECT_EQ(W(3)->Param, 7 << 16);
    EXPECT_EQ(W(3)->Shade, 5);
    EXPECT_EQ(W(0)->Middle, W(6)->Middle);
    EXPECT_EQ(W(6)->Index, 6);
    EXPECT_EQ(eng.Pics.Number, 6);  // 10, 11, 20, 21, 22 and the sky

    // The wall index: each region's walls in file order, the doorway under both.
    ASSERT_EQ(eng.NumWallPtrs, 8);
    ASSERT_EQ(r0->NumWalls, 4);
    ASSERT_EQ(r1->NumWalls, 4);
    const int want0[] = {0, 1, 2, 3}, want1[] = {1, 4, 5, 6};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(r0->WallList[i], W(want0[i]));
        EXPECT_EQ(r1->WallList[i], W(want1[i]));
    }

    ASSERT_EQ(eng.num_flags, 2);
    EXPECT_EQ(eng.flags[1].X, -300 * 65536);
    EXPECT_EQ(eng.flags[1].Y, 100 << 16);
    EXPECT_EQ(eng.flags[1].Number, 2);

    EXPECT_STREQ(eng.Gen.name, "Two rooms");
    ASSERT_NE(eng.Gen.Sky, nullptr);
    EXPECT_EQ(eng.Gen.Sky->Code, 50);
    EXPECT_EQ(eng.Gen.Sky->Width, 3);  // sprites are stored turned: width = the graphic's height
    EXPECT_EQ(eng.Gen.Sky->Height, 6);
    // The sky scale is FixDiv of 6 by 682, both in 16.16.
    EXPECT_EQ(eng.Gen.SkyScale, mode8::FixDiv(6 << 16, 682 << 16));
    // One full turn is 2048 engine units, so 90 degrees is 512.
    EXPECT_EQ(eng.Gen.Angle, 512 << 16);
    EXPECT_EQ(eng.Gen.Length[2], -30 * 65536);
    ASSERT_EQ(eng.Views.Number, 1);
    EXPECT_EQ(eng.ActView, eng.Views.Ptr[0]);
    // No fog was set, so the single view gets a FogRange of 100 units.
    EXPECT_EQ(eng.ActView->FogRange, 100 << 16);

    // The palette copy, and a shade table toward black although no colour was set.
    EXPECT_EQ(std::memcmp(eng.Pal.paleta, platform::plat.paleta, 768), 0);
    const int black = platform::find_color(0, 0, 0);
    for (int j = 0; j < 256; j++) {
        // Shade row 0 leaves every colour as it is; row 15 maps every colour to the palette entry
        // nearest black.
        EXPECT_EQ(eng.Pal.shade[0][j], j);
        EXPECT_EQ(eng.Pal.shade[15][j], black);
    }
}

// Each case rewrites a one-region level whose floor texture is `code`: 10 exists; 0, 1000 and -7
// give no texture and no error; 5 is absent from the FPG (error 176); 30 is 8 x 4 and 31 is 6 x 6
// (error 158).
TEST_F(Mode8Load, TextureCodesAndTheirErrors) {
    put_textures();
    struct Case {
        int code, error;
        bool slot;
    } cases[] = {
        {10, 0, true},    {0, 0, false},   {1000, 0, false}, {-7, 0, false},
        {5, 176, false},  {30, 158, false}, {31, 158, false},
    };
    for (const Case& c : cases) {
        put_level("a.wld", "point 0 0\npoint 64 0\npoint 0 64\nregion floor 0 ceil 64 floortex " +
                               std::to_string(c.code) + "\nwall 0 1 front 0\nwall 1 2 front 0\nwall 2 0 front 0\n");
        Outcome o = load("a.wld");
        if (c.error) {
            // Status 26 is what the run reports when an engine error is not ignored.
            EXPECT_EQ(o.status, 26) << c.code;
            EXPECT_NE(o.err.find("error " + std::to_string(c.error)), std::string::npos) << c.code << ": " << o.err;
        } else {
            EXPECT_EQ(o.status, 0) << c.code << ": " << o.err;
        }
        // Even a failed texture still leaves the region built, just without its floor texture.
        ASSERT_EQ(eng.Regions.Number, 1) << c.code;
        EXPECT_EQ(eng.Regions.Ptr[0]->FloorTex != nullptr, c.slot) << c.code;
    }
    // A failed texture leaves no entry behind: only the sky's placeholder remains.
    EXPECT_EQ(eng.Pics.Number, 1);
    EXPECT_EQ(eng.Gen.Sky->Code, -1);
}

TEST_F(Mode8Load, BrokenFilesLeaveModeEightOff) {
    put_textures();
    put_level("good.wld", two_rooms);
    // A file holding only 12 bytes of header.
    put("magic.wld", formats::Bytes{'w', 'l', 'd', 0x1A, 0x0D, 0x0A, 0x02, 0x00, 0, 0, 0, 0});
    formats::Bytes b;
    ASSERT_TRUE(tools::read_file("good.wld", &b));
    // The good level cut short by one byte.
    put("short.wld", formats::Bytes(b.begin(), b.end() - 1));
    // 24 + 6 * 16 + 8 = 128; the two bytes written there give the value 9 where only two regions
    // exist.
    b[24 + 6 * 16 + 8] = 9;  // region 0's Below: past the list
    b[24 + 6 * 16 + 9] = 0;
    put("index.wld", b);
    struct Case {
        const char* file;
        const char* fpg;
        int error;
    } cases[] = {{"magic.wld", "0", 160}, {"short.wld", "0", 160}, {"index.wld", "0", 160},
                 {"none.wld", "0", 159},  {"good.wld", "64", 109}, {"good.wld", "-1", 109}};
    for (const Case& c : cases) {
        // A good level first: the broken one must also end it.
        Outcome o = load("good.wld");
        ASSERT_EQ(eng.oka_inicializada, 1);
        // Loads the good level and then the broken one with its error ignored, so the run
        // succeeds, but mode 8 must end up off with no walls left.
        std::string prog = calls_program({{"load_fpg", {"\"t.fpg\""}},
                                          {"load_wld", {"\"good.wld\"", "0"}},
                                          {"load_wld", {std::string("\"") + c.file + "\"", c.fpg}}},
                                         {c.error});
        prog.replace(prog.rfind("    PUSH 0\n    CALLF exit"), 0, "    FRAME\n");
        o = run(prog);
        EXPECT_EQ(o.status, 0) << c.file << ": " << o.err;
        EXPECT_EQ(eng.oka_inicializada, 0) << c.file;
        EXPECT_EQ(eng.Walls.Number, 0) << c.file;
        // The same broken load without ignoring its error must fail with status 26 and show the
        // expected number.
        o = load(c.file, c.fpg);
        EXPECT_EQ(o.status, 26) << c.file;
        EXPECT_NE(o.err.find("error " + std::to_string(c.error)), std::string::npos) << c.file << ": " << o.err;
    }
}

TEST_F(Mode8Load, TexturesTurnOnceAndNeverOutliveTheirFile) {
    put_textures();
    put_level("a.wld", two_rooms);
    ASSERT_EQ(load("a.wld").status, 0);
    formats::Image img = test_image(4, 4, 20);
    std::vector<std::uint8_t> turned(16);
    // Builds the expected column-major copy: pixel (x,y) at x * 4 + y.
    for (int x = 0; x < 4; x++)
        for (int y = 0; y < 4; y++) turned[x * 4 + y] = img.pixels[y * 4 + x];

    mode8::Pic* p = eng.Walls.Ptr[0]->Middle;
    mode8::LoadPic(p);
    // A second LoadPic must not transpose again; two transposes would bring back the original
    // rows. It raises Uses to 2 instead.
    mode8::LoadPic(p);
    ASSERT_NE(p->Data, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(p->Data, p->Data + 16), turned);
    EXPECT_EQ(p->Uses, 2);
    // A second level that shares the texture finds it turned already.
    formats::Bytes b;
    ASSERT_TRUE(tools::read_file("a.wld", &b));
    // LoadZone replaces the level directly from the same bytes, without going through load_wld.
    ASSERT_TRUE(mode8::LoadZone(b.data(), b.size()));
    mode8::Pic* q = eng.Walls.Ptr[0]->Middle;
    mode8::LoadPic(q);
    EXPECT_EQ(std::vector<std::uint8_t>(q->Data, q->Data + 16), turned);

    // Sprites: each picture its own turned copy; the sky 6 x 3 becomes 3 rows of 6 columns.
    mode8::Pic* sky = eng.Gen.Sky;
    mode8::LoadPic2(sky);
    formats::Image s = test_image(6, 3, 50);
    for (int x = 0; x < 6; x++)
        for (int y = 0; y < 3; y++) EXPECT_EQ(sky->Data[x * 3 + y], s.pixels[y * 6 + x]) << x << "," << y;
    mode8::Pic* other = nullptr;
    // Registering the same code 20 as a sprite gives a separate Pic from the wall texture, with
    // data of its own.
    mode8::TexAlloc2(&other, 20, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, q);  // the same graphic as a sprite is another entry
    mode8::LoadPic2(other);
    EXPECT_NE(other->Data, sky->Data);

    // The file is unloaded: every picture becomes the 2 x 2 near-black one.
    library::reset();
    const int black = platform::find_color(0, 0, 0);
    for (mode8::Pic* pic : {q, sky}) {
        if (pic == q)
            mode8::LoadPic(pic);
        else
            mode8::LoadPic2(pic);
        EXPECT_EQ(pic->Width, 2);
        EXPECT_EQ(pic->Height, 2);
        for (int i = 0; i < 4; i++) EXPECT_EQ(pic->Data[i], black);
    }
}

// DelEntry fills the gap with the last entry and returns that moved entry; it returns nullptr when
// the deleted entry was last or when the index is past Number.
TEST(Mode8Lists, DeletingMovesTheLastEntryIntoTheGap) {
    mode8::reset();
    mode8::Object* o[5];
    for (int i = 0; i < 5; i++) {
        o[i] = mode8::AddEntry(eng.Objects);
        o[i]->Light = static_cast<std::int16_t>(i);
    }
    EXPECT_EQ(mode8::DelEntry(eng.Objects, 2), o[4]);
    EXPECT_EQ(eng.Objects.Number, 4);
    EXPECT_EQ(eng.Objects.Ptr[2], o[4]);
    EXPECT_EQ(mode8::IndexOf(eng.Objects, o[4]), 2);
    // The list is now o0, o1, o4, o3, so index 3 holds o3, the last entry.
    EXPECT_EQ(mode8::DelEntry(eng.Objects, 3), nullptr);  // the last: nothing moves
    EXPECT_EQ(mode8::DelEntry(eng.Objects, 7), nullptr);  // no such entry
    EXPECT_EQ(eng.Objects.Number, 3);
    // The freed storage comes back, reset.
    mode8::Object* again = mode8::AddEntry(eng.Objects);
    // o[2] and o[3] were freed, and AddEntry hands back one of them with its fields reset.
    EXPECT_TRUE(again == o[2] || again == o[3]);
    EXPECT_EQ(again->Light, 0);
    EXPECT_EQ(again->ColWall, -1);
    // A full list refuses.
    while (eng.Objects.Number < mode8::max_entries) ASSERT_NE(mode8::AddEntry(eng.Objects), nullptr);
    EXPECT_EQ(mode8::AddEntry(eng.Objects), nullptr);
    mode8::reset();
}

TEST(Mode8Tables, SineCosineAndArcTangent) {
    mode8::reset();
    struct Case {
        int i, sin, cos;
    } cases[] = {{0, 0, 65536},      {1, 201, 65535},     {100, 19792, 62475}, {256, 46340, 46340},
                 {512, 65535, 0},    {1024, 0, -65535},   {1536, -65535, 0},   {2047, -201, 65535}};
    for (const Case& c : cases) {
        EXPECT_EQ(eng.SinTable[c.i], c.sin) << c.i;
        EXPECT_EQ(eng.CosTable[c.i], c.cos) << c.i;
    }
    const std::int32_t* t = eng.ITanTable;
    ASSERT_EQ(t, mode8::itangente());
    // ITanTable is odd around index 512: t[512 + i] = -t[512 - i], as with 86 and 938.
    EXPECT_EQ(t[0], -16777215);
    EXPECT_EQ(t[86], -14824166);
    EXPECT_EQ(t[938], 14824166);
    EXPECT_EQ(t[512], 0);
    for (int i = 1; i < 512; i++) EXPECT_EQ(t[512 + i], -t[512 - i]) << i;
}

TEST(Mode8Tables, ShadeRowsMixTowardTheFogColour) {
    platform::plat = platform::Platform{};
    auto pal = ramp_palette();
    std::memcpy(platform::plat.paleta, pal.data(), 768);
    // The ghost mixing table must exist before set_fog_table reads it.
    platform::init_ghost();
    platform::crear_ghost();
    // With fog off, all 16 rows are identity.
    mode8::set_fog_table(0, 0, 0, 0);
    for (int k = 0; k < 16; k++)
        for (int j = 0; j < 256; j++) ASSERT_EQ(eng.Pal.shade[k][j], j);
    mode8::set_fog_table(1, 63, 0, 31);
    const int f = platform::find_color(63, 0, 31);
    const std::uint8_t* gh = platform::ghost();
    for (int j : {0, 1, 77, 255}) {
        // Row 8 mixes j with the fog colour f through the ghost table, and row 12 mixes f with the
        // row-8 result.
        const int c8 = j == 0 ? gh[f - 256] : gh[j * 256 + f];
        EXPECT_EQ(eng.Pal.shade[0][j], j);
        EXPECT_EQ(eng.Pal.shade[15][j], f);
        EXPECT_EQ(eng.Pal.shade[8][j], c8);
        EXPECT_EQ(eng.Pal.shade[12][j], gh[f * 256 + c8]);
    }
    // Colour 0 mixes as a colour: the shade table never leaves it see-through.
    EXPECT_EQ(eng.Pal.shade[8][0], gh[f - 256]);
    mode8::reset();
}

}  // namespace
