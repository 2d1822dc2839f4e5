// Mode-8 pictures: a camera in a room sees its walls, floor and ceiling in the
// right places; every column is covered from any place and angle; a doorway
// shows the room beyond; an object in front is drawn over the wall; the sky
// fills a wall without texture; a wall of length 0 is skipped.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "mode8/engine.h"
#include "mode8/render.h"
#include "platform/platform.h"
#include "tests/res_helpers.h"
#include "tools/wldtext.h"
#include "vm/memmap.h"

namespace {

using namespace kemdx;
using namespace kemdx::test;
using mode8::eng;
namespace L = mm::loc;

// One colour textures: floor 50, ceiling 51, walls 40..44; a 4 x 6 sprite of
// colour 60 (code 30); a sky of colour 70 (code 31).
formats::Image plain(int w, int h, int code, int colour) {
    formats::Image img;
    img.width = w;
    img.height = h;
    img.code = code;
    img.pixels.assign(static_cast<std::size_t>(w) * h, static_cast<std::uint8_t>(colour));
    return img;
}

// Room 0: x 0..256, y 0..256 (engine), walls coloured by side: x = 0 (40),
// y = 256 (41), x = 256 (42), y = 0 (43). Room 1 beyond a doorway in the
// x = 256 wall (y 96..160), floor 16, its far wall (x = 512) colour 44.
const char* level = R"(name "render"
sky 31
point 0 0
point 0 256
point 256 256
point 256 160
point 256 96
point 256 0
point 512 96
point 512 160
region floor 0 ceil 128 floortex 10 ceiltex 11
region floor 16 ceil 112 floortex 10 ceiltex 11
wall 0 1 front 0 middle 20 blocks
wall 1 2 front 0 middle 21 blocks
wall 2 3 front 0 middle 22 blocks
wall 3 4 front 0 back 1 upper 22 lower 22 two-sided
wall 4 5 front 0 middle 22 blocks
wall 5 0 front 0 middle 23 blocks
wall 3 7 front 1 middle 22 blocks
wall 7 6 front 1 middle 24 blocks
wall 6 4 front 1 middle 22 blocks
)";

class Mode8Render : public InTempDir {
protected:
    void TearDown() override {
        mode8::reset();
        InTempDir::TearDown();
    }
    // Loads the level and makes the main process the camera of window 0 (the
    // whole screen) at engine (x, y), eye height 64, looking along `angle`.
    // `extra` runs just before the first frame; `floor` replaces the floor texture.
    // `data` goes before the code (globals).
    Outcome start(const std::string& text, int x, int y, int angle, const std::string& extra = "",
                  const formats::Image* floor = nullptr, const std::string& data = "") {
        auto pal = ramp_palette();
        std::vector<formats::Image> imgs = {plain(8, 8, 10, 50), plain(8, 8, 11, 51), plain(8, 8, 20, 40),
                                            plain(8, 8, 21, 41),  plain(8, 8, 22, 42), plain(8, 8, 23, 43),
                                            plain(8, 8, 24, 44),  plain(4, 6, 30, 60), plain(16, 8, 31, 70),
                                            plain(4, 6, 32, 61),  plain(8, 8, 25, 45)};
        // Texture 25: a grate of upright bars, its columns 0..3 see-through.
        for (int i = 0; i < 64; i++)
            if (i % 8 < 4) imgs.back().pixels[i] = 0;
        if (floor) imgs[0] = *floor;
        put("t.fpg", formats::make_fpg(imgs, pal.data()));
        formats::Wld w;
        formats::Bytes b;
        std::string why;
        EXPECT_TRUE(tools::parse_wld_text(text, &w, &why)) << why;
        EXPECT_TRUE(formats::write_wld(w, &b, &why)) << why;
        put("a.wld", b);
        std::string prog = data + R"(.string lvl, 20, "a.wld"
.string fpg, 20, "t.fpg"
main:
    TYPE 1
    PARAMS 0
    PUSH fpg
    CALLFDROP load_fpg
    PUSH2 lvl, 0
    CALLFDROP load_wld
    PUSHLOCALADDR height
    PUSH 100
    ASSIGNDROP
    PUSHLOCALADDR radius
    PUSH 4
    ASSIGNDROP
    PUSH m8+2
    PUSH 64
    ASSIGNDROP
    PUSHLOCALADDR x
    PUSH )" + std::to_string(x) +
                           R"(
    ASSIGNDROP
    PUSHLOCALADDR y
    PUSH )" + std::to_string(30208 - y) +
                           R"(
    ASSIGNDROP
    PUSHLOCALADDR angle
    PUSH )" + std::to_string(angle) +
                           R"(
    ASSIGNDROP
    PUSHLOCALADDR coord_type
    PUSH 3
    ASSIGNDROP
    PUSHID
    PUSH2 0, 0
    CALLFDROP start_mode8
)" + extra + R"(
    FRAME
    FRAME
    PUSH 0
    CALLF exit
.process thing, 2
    PARAMS 4
    TAKEPARAMLOCAL x
    TAKEPARAMLOCAL y
    TAKEPARAMLOCAL z
    TAKEPARAMLOCAL flags
    PUSHLOCALADDR graph
    PUSH 30
    ASSIGNDROP
    PUSHLOCALADDR height
    PUSH 10
    ASSIGNDROP
    PUSHLOCALADDR coord_type
    PUSH 3
    ASSIGNDROP
tl:
    FRAME
    JUMP tl
)";
        return run(prog);
    }
    static std::uint8_t px(int x, int y) { return platform::plat.copia[static_cast<std::size_t>(y) * 320 + x]; }
    // Moves the camera in the engine and draws one frame of the world.
    static void look_from(std::int32_t x, std::int32_t y, std::int32_t angle) {
        mode8::Object* cam = eng.Objects.Ptr[0];
        cam->Pt->X = x;
        cam->Pt->Y = y;
        cam->Angle = static_cast<std::int16_t>(angle);
        if (mode8::Region* r = mode8::FindRegion(x, y, 0, 0)) mode8::EnterRegion(cam, r);
        std::fill(platform::plat.copia.begin(), platform::plat.copia.end(), 0);
        mode8::loop_mode8();
    }
};

TEST_F(Mode8Render, WallsFloorAndCeilingWhereTheyBelong) {
    // In the middle of room 0, looking at the x = 0 wall (colour 40).
    Outcome o = start(level, 128, 128, 180000);
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(eng.Objects.Number, 1);
    const int h = eng.ActView->Horizon;
    EXPECT_EQ(h, 99);
    EXPECT_EQ(px(160, h), 40);
    EXPECT_EQ(px(160, 0), 51);    // ceiling
    EXPECT_EQ(px(160, 199), 50);  // floor
    // The eye is halfway between floor and ceiling: as many wall rows above the
    // horizon as below it.
    int up = 0, down = 0;
    while (px(160, h - up - 1) == 40) up++;
    while (px(160, h + down + 1) == 40) down++;
    EXPECT_LE(std::abs(up - down), 2) << up << " " << down;
    // 64 units of wall above the eye at 128 units: FocalY (160 / tan 36 degrees,
    // times 0.833 for 320 x 200 pixels) / 2 rows, about 92.
    EXPECT_NEAR(up, 92, 2);
    // Each way the camera turns shows the wall on that side.
    struct Turn {
        int angle, colour;
    } turns[] = {{0, 42}, {512, 41}, {1024, 40}, {1536, 43}};
    for (const Turn& t : turns) {
        look_from(128 << 16, 60 << 16, t.angle);
        EXPECT_EQ(px(160, h), t.colour) << t.angle;
    }
}

TEST_F(Mode8Render, EveryColumnIsCoveredFromEverywhere) {
    Outcome o = start(level, 128, 128, 0);
    ASSERT_EQ(o.status, 0) << o.err;
    bool ok[256] = {};
    for (int c : {40, 41, 42, 43, 44, 50, 51, 70}) ok[c] = true;
    for (int x : {8, 60, 128, 200, 250, 300, 400, 500})
        for (int y : {8, 100, 128, 150, 248})
            for (int a = 1; a < 2048; a += 97) {
                if (x > 256 && (y < 100 || y > 156)) continue;  // room 1 is narrow
                look_from(x << 16, y << 16, a);
                int bad = -1;
                for (int i = 0; i < 64000 && bad < 0; i++)
                    if (!ok[platform::plat.copia[i]]) bad = i;
                ASSERT_LT(bad, 0) << "at " << x << "," << y << " angle " << a << ": pixel " << bad % 320 << ","
                                  << bad / 320 << " is " << int(platform::plat.copia[bad]);
            }
}

TEST_F(Mode8Render, DoorwayShowsTheRoomBeyond) {
    // Facing the doorway from room 0: room 1's far wall (44) in the middle,
    // the step up of its floor drawn as the lower wall (42) under it.
    Outcome o = start(level, 64, 128, 0);
    ASSERT_EQ(o.status, 0) << o.err;
    const int h = eng.ActView->Horizon;
    EXPECT_EQ(px(160, h), 44);
    int row = h;
    while (row < 199 && px(160, row) == 44) row++;
    EXPECT_EQ(px(160, row), 50) << "room 1's floor below its far wall";
    while (row < 199 && px(160, row) == 50) row++;
    EXPECT_EQ(px(160, row), 42) << "the step up at the doorway";
    if (const char* dump = std::getenv("KEMDX_TEST_PICTURE")) {
        formats::Image img;
        img.width = 320;
        img.height = 200;
        img.pixels.assign(platform::plat.copia.begin(), platform::plat.copia.begin() + 64000);
        std::string why;
        tools::write_png(dump, img, platform::plat.paleta, &why);
    }
    // Standing in the doorway itself still shows room 1.
    look_from(256 << 16, 128 << 16, 1);
    EXPECT_EQ(px(160, h), 44);
}

TEST_F(Mode8Render, ZeroLengthWallsAndWallsWithoutTextureAreHarmless) {
    std::string text = level;
    text.replace(text.find("wall 5 0 front 0 middle 23 blocks"), 33, "wall 5 0 front 0 blocks");
    text += "point 100 100\nwall 8 8 front 0\n";
    Outcome o = start(text, 128, 128, 270000);  // facing the y = 0 wall, now the sky
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(px(160, eng.ActView->Horizon), 70);
    for (int a = 1; a < 2048; a += 31) look_from(100 << 16, 100 << 16, a);
}

TEST_F(Mode8Render, ObjectsStandInFrontOfWalls) {
    // Camera at x 128 looking at the x = 0 wall; a 4 x 6 sprite at x 96, lifted
    // to the eye so that it shows around the horizon.
    Outcome o = start(level, 128, 128, 180000,
                      "    PUSH4 96, 30080, 60, 0\n    CALLP thing\n    DROP\n"
                      "    PUSH4 96, 30090, 60, 4\n    CALLP thing\n    DROP\n");
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(eng.Objects.Number, 3);
    const int h = eng.ActView->Horizon;
    EXPECT_EQ(px(160, h + 10), 60);
    EXPECT_EQ(px(160, h - 40), 40);  // above it, the wall
    EXPECT_NE(eng.Objects.Ptr[1]->Type & mode8::drawn_bit, 0);
    // The second one (flags bit 2), 10 units to the camera's left, is mixed with the wall.
    const std::uint8_t mixed = platform::ghost()[60 * 256 + 40];
    bool seen = false;
    for (int c = 0; c < 140 && !seen; c++) seen = px(c, h + 10) == mixed;
    EXPECT_TRUE(seen);
}

// A table of 8 views by angle: the camera at +x of an object turned 90 degrees
// sees its front (the first view, mirrored when its code is negative); turned
// 270 degrees, its back (the fifth view).
TEST_F(Mode8Render, AngleTablesPickTheViewFacingTheCamera) {
    const std::string data = ".global views[9] = 8, -31, 30, 30, 30, 30, 30, 30, 30\n.global obj\n";
    for (int angle : {90000, 270000}) {
        const std::string code = "    PUSH obj\n    PUSH4 60, 30080, 60, 0\n    CALLP thing\n    ASSIGNDROP\n"
                                 "    PUSHGLOBAL obj\n    ADDK angle_table\n    PUSH views\n    ASSIGNDROP\n"
                                 "    PUSHGLOBAL obj\n    ADDK angle\n    PUSH " +
                                 std::to_string(angle) + "\n    ASSIGNDROP\n";
        Outcome o = start(level, 128, 128, 180000, code, nullptr, data);
        ASSERT_EQ(o.status, 0) << o.err;
        const std::int32_t id = o.word("obj");
        const bool front = angle == 90000;
        // graph keeps what the last window (9, off) left: 0; the mirror bit
        // what the last window shown chose.
        EXPECT_EQ(vm::vm.mem[id + L::graph], 0) << angle;
        EXPECT_EQ(vm::vm.mem[id + L::flags] & 1, front ? 1 : 0) << angle;
        const mode8::Object* ob = eng.Objects.Ptr[vm::vm.mem[id + L::m8_object]];
        ASSERT_NE(ob->ViewPic[0], nullptr);
        EXPECT_EQ(ob->ViewPic[0]->Code, front ? 31 : 30);
        EXPECT_EQ(ob->ViewMirror[0], front ? 1 : 0);
        EXPECT_EQ(ob->ViewPic[1], nullptr);  // window 1 is off
    }
}

// Two objects one behind the other: the nearer one covers the farther, in
// whichever order they were made.
TEST_F(Mode8Render, TheNearerOfTwoObjectsIsSeen) {
    for (int near_first : {0, 1}) {
        const std::string far = "    PUSH4 80, 30080, 60, 0\n    CALLP thing\n    DROP\n";
        const std::string near = "    PUSH obj\n    PUSH4 100, 30080, 60, 0\n    CALLP thing\n    ASSIGNDROP\n"
                                 "    PUSHGLOBAL obj\n    ADDK graph\n    PUSH 32\n    ASSIGNDROP\n";
        Outcome o = start(level, 128, 128, 180000, near_first ? near + far : far + near, nullptr, ".global obj\n");
        ASSERT_EQ(o.status, 0) << o.err;
        const int h = eng.ActView->Horizon;
        EXPECT_EQ(px(160, h + 10), 61) << near_first;
        // Its wider neighbour shows beside it: the farther one is 48 units away,
        // the nearer 28, both 4 units wide.
        int far_cols = 0, near_cols = 0;
        for (int c = 0; c < 320; c++) {
            far_cols += px(c, h + 10) == 60;
            near_cols += px(c, h + 10) == 61;
        }
        EXPECT_GT(near_cols, 20) << near_first;
        EXPECT_EQ(far_cols, 0) << near_first;  // wholly behind the nearer one
    }
}

// The doorway's middle texture is a grate: through its holes room 1 shows;
// marked see-through, its bars are mixed with what lies behind.
TEST_F(Mode8Render, GratesInDoorways) {
    for (bool see_through : {false, true}) {
        std::string text = level;
        const std::string door = "wall 3 4 front 0 back 1 upper 22 lower 22 two-sided";
        text.replace(text.find(door), door.size(), door + " middle 25" + (see_through ? " see-through" : ""));
        Outcome o = start(text, 64, 128, 0);
        ASSERT_EQ(o.status, 0) << o.err;
        const int h = eng.ActView->Horizon;
        const std::uint8_t bar = see_through ? platform::ghost()[45 * 256 + 44] : 45;
        int holes = 0, bars = 0;
        for (int c = 0; c < 320; c++) {
            holes += px(c, h) == 44;
            bars += px(c, h) == bar;
        }
        EXPECT_GT(holes, 10) << see_through;
        EXPECT_GT(bars, 10) << see_through;
    }
}

TEST_F(Mode8Render, FloorTexturesLieStillUnderATurningCamera) {
    // A floor of 4 x 4 unit squares, 50 and 52 like a chess board.
    formats::Image chess = plain(8, 8, 10, 50);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) chess.pixels[y * 8 + x] = ((x < 4) != (y < 4)) ? 52 : 50;
    Outcome o = start(level, 128, 60, 0, "", &chess);
    ASSERT_EQ(o.status, 0) << o.err;
    const mode8::View* v = eng.ActView;
    int checked = 0, wrong = 0;
    for (int a = 1; a < 2048; a += 32) {
        look_from(128 << 16, 60 << 16, a);
        const double ang = a * 2 * 3.14159265358979 / 2048;
        for (int row = v->Horizon + 8; row < 200; row++) {
            // Distance of the row's floor point, then the point under the middle column.
            const double dist = (v->EyeZ / 65536.0) * (v->FocalY / 65536.0) / (row - v->Horizon);
            const double X = 128 + dist * std::cos(ang), Y = 60 + dist * std::sin(ang);
            const double u = X, w = -Y;  // the floor's texture axes
            const double fu = u / 4 - std::floor(u / 4), fw = w / 4 - std::floor(w / 4);
            if (fu < 0.1 || fu > 0.9 || fw < 0.1 || fw > 0.9 || X < 1 || X > 255 || Y < 1 || Y > 255) continue;
            const bool odd = (static_cast<long>(std::floor(u / 4)) + static_cast<long>(std::floor(w / 4))) & 1;
            checked++;
            if (px(160, row) != (odd ? 52 : 50)) wrong++;
        }
    }
    EXPECT_GT(checked, 500);
    EXPECT_LE(wrong, checked / 50) << wrong << " of " << checked;
}

TEST_F(Mode8Render, FogTurnsFarSurfacesToTheEnvironmentColour) {
    // Fog from 120 units, full 240 units further: room 1's far wall, 504 units
    // away through the doorway, is all fog; the floor 117 units ahead is clear.
    Outcome o = start(level, 8, 128, 0,
                      "    PUSH3 0, 0, 0\n    CALLFDROP set_env_color\n    PUSH2 120, 240\n    CALLFDROP set_fog\n");
    ASSERT_EQ(o.status, 0) << o.err;
    const int black = platform::find_color(0, 0, 0);
    EXPECT_EQ(px(160, eng.ActView->Horizon), black);
    EXPECT_EQ(px(160, 199), 50);
}

// Levels of random shape (crossing walls, regions that enclose nothing,
// ceilings below floors, points far apart, walls of length 0), seen and walked
// through from random places: every frame is drawn inside the buffer and ends.
TEST(Mode8Robust, RandomLevelsNeverFault) {
    mode8::reset();
    std::mt19937 rng(20261213);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    constexpr int W = 64, H = 48;
    std::vector<std::uint8_t> screen(W * H + 64, 0xAA);
    int rendered = 0;
    for (int round = 0; round < 400; round++) {
        formats::Wld w;
        const int span = round % 4 == 0 ? 32767 : 600;
        const int np = pick(2, 14), nr = pick(1, 4), nw = pick(1, 24);
        for (int i = 0; i < np; i++) {
            formats::WldPoint p;
            p.x = pick(-span / 2, span / 2);
            p.y = pick(-span / 2, span / 2);
            w.points.push_back(p);
        }
        for (int i = 0; i < nr; i++) {
            formats::WldRegion r;
            r.floor = static_cast<std::int16_t>(pick(-200, 200));
            r.ceil = static_cast<std::int16_t>(pick(-200, 400));
            r.shade = static_cast<std::int16_t>(pick(-3, 20));
            r.type = pick(0, 3);
            w.regions.push_back(r);
        }
        for (int i = 0; i < nw; i++) {
            formats::WldWall l;
            l.p1 = static_cast<std::int16_t>(pick(0, np - 1));
            l.p2 = static_cast<std::int16_t>(pick(0, np - 1));
            l.front = static_cast<std::int16_t>(pick(0, nr - 1));
            l.back = static_cast<std::int16_t>(pick(-1, nr - 1));
            if (l.back == l.front) l.back = -1;
            l.type = pick(0, 15);
            l.tex_x = static_cast<std::int16_t>(pick(-100, 100));
            l.tex_y = static_cast<std::int16_t>(pick(-100, 100));
            w.walls.push_back(l);
        }
        formats::Bytes b;
        std::string why;
        if (!formats::write_wld(w, &b, &why)) continue;
        ASSERT_TRUE(mode8::LoadZone(b.data(), b.size())) << round;
        mode8::set_fog_table(1, 0, 0, 0);
        mode8::OKA_Config(320, 200);
        eng.OKA_fog = round % 3 == 0;
        if (eng.OKA_fog) {
            eng.ActView->FogStart = pick(0, 100) << 16;
            eng.ActView->FogRange = pick(1, 300) << 16;
        }
        // A camera and a few objects showing the sky picture as their sprite.
        for (int k = 0; k < 4; k++) {
            mode8::Object* o = mode8::AddEntry(eng.Objects);
            o->Pt = mode8::AddEntry(eng.Points);
            o->Pt->X = pick(-span / 2, span / 2) << 16;
            o->Pt->Y = pick(-span / 2, span / 2) << 16;
            o->Height = pick(0, 120) << 16;
            o->Radius = pick(0, 40) << 16;
            o->Step = pick(0, 40) << 16;
            o->Z = o->SteppedZ = pick(-100, 100) << 16;
            o->Angle = static_cast<std::int16_t>(pick(0, 2047));
            o->Picture = k ? eng.Gen.Sky : nullptr;
            o->Mirror = static_cast<std::uint8_t>(k & 1);
            if (k == 3) o->Type |= 0x100;
            mode8::Region* r = mode8::FindRegion(o->Pt->X, o->Pt->Y, 0, 0);
            mode8::EnterRegion(o, r ? r : eng.Regions.Ptr[pick(0, nr - 1)]);
        }
        for (int view = 0; view < 3; view++) {
            for (int k = 0; k < 4; k++) {
                eng.Objects.Ptr[k]->Advance = pick(-300, 300) << 16;
                mode8::DoObjectUpdate(eng.Objects.Ptr[k]);
            }
            mode8::SetActiveView(pick(-50, 150), 0, W, H, screen.data(), W);
            mode8::SetViewDir(eng.ActView, 0, pick(-200, 200));
            mode8::OKA_Render();
            rendered++;
        }
        for (int i = W * H; i < W * H + 64; i++) ASSERT_EQ(screen[i], 0xAA) << "written past the view, round " << round;
    }
    EXPECT_GT(rendered, 600);
    mode8::reset();
}

}  // namespace
