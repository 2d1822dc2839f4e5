// Mode-8 processes and objects: coordinate and angle conversions, region search,
// linked points, binding processes to objects (and renumbering on removal),
// motion with collision, climbing and sliding, the runtime functions and the
// window table's clamps.
#include <cstring>

#include "mode8/engine.h"
#include "mode8/fixed.h"
#include "tests/res_helpers.h"
#include "tools/wldtext.h"
#include "vm/memmap.h"

namespace {

using namespace kemdx;
using namespace kemdx::test;
using mode8::eng;
namespace L = mm::loc;

// Two rooms side by side (engine x 0..256 and 256..512, y 0..256) joined by an
// open doorway at x = 256 (wall 2); room 1's floor is 10 units higher. Outer
// walls block. Each region lies on the right of its walls, seen with y upward.
const char* rooms = R"(name "rooms"
point 0 0
point 256 0
point 256 256
point 0 256
point 512 0
point 512 256
region floor 0 ceil 128
region floor 10 ceil 128
wall 0 3 front 0 blocks
wall 3 2 front 0 blocks
wall 2 1 front 0 back 1 two-sided
wall 1 0 front 0 blocks
wall 2 5 front 1 blocks
wall 5 4 front 1 blocks
wall 4 1 front 1 blocks
flag 200 30080 1
flag 40 30100 7
)";

// Program y of engine Y.
constexpr int py(int engine_y) { return 30208 - engine_y; }

struct Thing {
    int x, y, resolution = 0, step = 0, dir = 0, dist = 0;
};

class Mode8Objects : public InTempDir {
protected:
    void TearDown() override {
        mode8::reset();
        InTempDir::TearDown();
    }
    void put_level(const std::string& text) {
        formats::Wld w;
        formats::Bytes b;
        std::string why;
        ASSERT_TRUE(tools::parse_wld_text(text, &w, &why)) << why;
        ASSERT_TRUE(formats::write_wld(w, &b, &why)) << why;
        put("a.wld", b);
    }
    // Main loads the level, starts the things (each a mode-8 process of radius
    // 8 and height 32 that x_advances by `dist` along `dir` every frame), runs
    // `code`, waits `frames` frames, runs `after` and ends.
    Outcome play(const std::vector<Thing>& things, int frames, const std::string& code = "",
                 const std::string& after = "", const std::vector<int>& ignore = {}) {
        std::string s = ".string lvl, 20, \"a.wld\"\n.global ids[" + std::to_string(things.size() + 1) +
                        "]\n.global t\n.global out[8]\n.locals dir, dist\nmain:\n    TYPE 1\n    PARAMS 0\n";
        for (int n : ignore) s += "    PUSH " + std::to_string(n) + "\n    CALLFDROP ignore_error\n";
        s += "    PUSH2 lvl, 0\n    CALLFDROP load_wld\n";
        for (std::size_t i = 0; i < things.size(); i++) {
            const Thing& t = things[i];
            s += "    PUSH ids+" + std::to_string(i) + "\n";
            for (int v : {t.x, t.y, t.resolution, t.step, t.dir, t.dist}) s += "    PUSH " + std::to_string(v) + "\n";
            s += "    CALLP thing\n    ASSIGNDROP\n";
        }
        s += code;
        s += "    PUSH t\n    PUSH " + std::to_string(frames) +
             "\n    ASSIGNDROP\nwait:\n    FRAME\n    PUSH t\n    PREDEC\n    DROP\n    PUSHGLOBAL t\n    PUSH 0\n"
             "    GT\n    JUMPF done\n    JUMP wait\ndone:\n";
        s += after;
        s += "    PUSH 0\n    CALLF exit\n";
        s += R"(.process thing, 2
    PARAMS 6
    TAKEPARAMLOCAL x
    TAKEPARAMLOCAL y
    TAKEPARAMLOCAL resolution
    TAKEPARAMLOCAL m8_step
    TAKEPARAMLOCAL dir
    TAKEPARAMLOCAL dist
    PUSHLOCALADDR radius
    PUSH 8
    ASSIGNDROP
    PUSHLOCALADDR height
    PUSH 32
    ASSIGNDROP
    PUSHLOCALADDR coord_type
    PUSH 3
    ASSIGNDROP
    FRAME
tloop:
    PUSHLOCAL dist
    PUSH 0
    NE
    JUMPF tskip
    PUSHLOCAL dir
    PUSHLOCAL dist
    CALLFDROP x_advance
tskip:
    FRAME
    JUMP tloop
)";
        return run(s, frames + 5);
    }
    static std::int32_t local(const Outcome& o, int thing, int offset) {
        return vm::vm.mem[o.word("ids", thing) + offset];
    }
};

TEST(Mode8Convert, CoordinatesAndAngles) {
    EXPECT_EQ(mode8::engine_x(100, 0), 100 << 16);
    EXPECT_EQ(mode8::engine_y(200, 0), 30008 << 16);
    EXPECT_EQ(mode8::engine_z(-5, 1), -5 * 65536);
    // Resolution 10: ten program units a level unit.
    EXPECT_EQ(mode8::engine_x(1005, 10), ((1005 << 8) / 10) << 8);
    EXPECT_EQ(mode8::engine_y(1005, 10), (((10 * 30208 - 1005) << 8) / 10) << 8);
    EXPECT_EQ(mode8::engine_z(15, 10), (15 << 16) / 10);
    struct Case {
        int program, engine;
    } cases[] = {{0, 1},          {90000, 513},  {-90000, 1537}, {270000, 1537}, {45000, 256},
                 {359999, 2047},  {720000, 1},   {1000, 5}};
    for (const Case& c : cases) EXPECT_EQ(mode8::engine_angle(c.program), c.engine) << c.program;
    EXPECT_EQ(mode8::norm_angle(-90000), 270000);
    EXPECT_EQ(mode8::norm_angle(-1080001), 359999);
}

TEST(Mode8Convert, ArcTangentByQuadrant) {
    mode8::reset();
    struct Case {
        int x, y;
        double degrees;
    } cases[] = {{1, 0, 0}, {1, 1, 45}, {0, 1, 90}, {-1, 1, 135}, {-1, 0, 180},
                 {-1, -1, 225}, {0, -1, 270}, {1, -1, 315}, {2, 1, 26.565}, {-1, 3, 108.435}};
    for (const Case& c : cases) {
        double units = mode8::FixITan(c.x << 16, c.y << 16) / 65536.0;
        EXPECT_NEAR(units * 360.0 / 2048.0, c.degrees, 0.5) << c.x << "," << c.y;
    }
}

TEST_F(Mode8Objects, RegionSearchAndLinkedPoints) {
    put_level(std::string(rooms) + "point 600 0 link 7 type 1\npoint 600 10 link 8 type 3\npoint 600 20 link 6\n");
    formats::Bytes b;
    ASSERT_TRUE(tools::read_file("a.wld", &b));
    ASSERT_TRUE(mode8::LoadZone(b.data(), b.size()));
    auto R = [](int i) { return eng.Regions.Ptr[i]; };
    struct Case {
        int x, y, region;
    } cases[] = {{128, 128, 0}, {300, 100, 1}, {1, 255, 0}, {511, 1, 1}, {600, 100, -1}, {-5, 100, -1}, {100, 300, -1}};
    for (const Case& c : cases) {
        mode8::Region* r = mode8::FindRegion(c.x << 16, c.y << 16, 0, 0);
        EXPECT_EQ(r, c.region < 0 ? nullptr : R(c.region)) << c.x << "," << c.y;
    }
    // Points 6..8 loop: type 1 moves in x only, type 3 in both, type 0 with a link not at all.
    mode8::MovePoint(eng.Points.Ptr[7], 5 << 16, 7 << 16);
    EXPECT_EQ(eng.Points.Ptr[6]->X, 605 << 16);
    EXPECT_EQ(eng.Points.Ptr[6]->Y, 0);
    EXPECT_EQ(eng.Points.Ptr[7]->X, 605 << 16);
    EXPECT_EQ(eng.Points.Ptr[7]->Y, 17 << 16);
    EXPECT_EQ(eng.Points.Ptr[8]->X, 600 << 16);
    EXPECT_EQ(eng.Points.Ptr[8]->Y, 20 << 16);
    // A point without a link moves on both axes, whatever its type.
    mode8::MovePoint(eng.Points.Ptr[0], 1 << 16, 2 << 16);
    EXPECT_EQ(eng.Points.Ptr[0]->X, 1 << 16);
    EXPECT_EQ(eng.Points.Ptr[0]->Y, 2 << 16);
}

TEST_F(Mode8Objects, ProcessesBecomeObjectsInTheirRegions) {
    put_level(rooms);
    Outcome o = play({{128, py(128)}, {300, py(100)}, {1005, py(128) * 10 + 7, 10}, {900, py(100)}}, 3, "", "",
                     {156});
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(eng.Objects.Number, 3);
    EXPECT_EQ(eng.Points.Number, 6 + 3);
    for (int i = 0; i < 3; i++) EXPECT_EQ(local(o, i, L::m8_object), i);
    EXPECT_EQ(local(o, 0, L::m8_sector), 0);
    EXPECT_EQ(local(o, 1, L::m8_sector), 1);
    EXPECT_EQ(eng.Objects.Ptr[1]->In, eng.Regions.Ptr[1]);
    EXPECT_EQ(eng.Regions.Ptr[0]->First, eng.Objects.Ptr[2]);  // the newest first
    // Positions come back unchanged; at resolution 10 exactly, with no drift.
    EXPECT_EQ(local(o, 0, L::x), 128);
    EXPECT_EQ(local(o, 0, L::y), py(128));
    EXPECT_EQ(local(o, 1, L::z), 10);  // kept on room 1's floor
    EXPECT_EQ(local(o, 2, L::x), 1005);
    EXPECT_EQ(local(o, 2, L::y), py(128) * 10 + 7);
    EXPECT_EQ(eng.Objects.Ptr[0]->Angle, 1);  // never along an axis
    // Outside every region: no object, the process ended.
    EXPECT_EQ(local(o, 3, L::m8_object), -1);
    EXPECT_NE(local(o, 3, L::status), mm::st_alive);

    // Removing object 1 of 3 moves the last object into its number.
    mode8::Object* last = eng.Objects.Ptr[2];
    mode8::object_destroy(1);
    EXPECT_EQ(eng.Objects.Number, 2);
    EXPECT_EQ(eng.Objects.Ptr[1], last);
    EXPECT_EQ(local(o, 1, L::m8_object), -1);
    EXPECT_EQ(local(o, 2, L::m8_object), 1);
    EXPECT_EQ(local(o, 0, L::m8_object), 0);
    EXPECT_EQ(eng.Points.Number, 6 + 2);
    EXPECT_EQ(eng.Regions.Ptr[1]->First, nullptr);
    // A new level takes every object away.
    formats::Bytes b;
    ASSERT_TRUE(tools::read_file("a.wld", &b));
    mode8::oka_fin();
    for (int i = 0; i < 3; i++) EXPECT_EQ(local(o, i, L::m8_object), -1);
}

TEST_F(Mode8Objects, MotionClimbsSlidesAndStops) {
    put_level(rooms);
    struct Case {
        Thing t;
        int frames;
        int x_min, x_max, z, region, wall, next;
    } cases[] = {
        // Through the doorway and up 10 units with a step of 16.
        {{200, py(128), 0, 16, 0, 10}, 12, 300, 330, 10, 1, -1, -1},
        // A step of 8 is too small: stopped Radius + 10 before the doorway.
        {{200, py(128), 0, 8, 0, 10}, 12, 237, 238, 0, 0, 2, 1},
        // Into the outer wall at x = 0, at an angle: slides along it, 18 units off.
        {{60, py(128), 0, 0, 150000, 10}, 12, 17, 18, 0, 0, 0, -1},
        // 40 units in one move, along +x, from x = 20: no wall is jumped over.
        {{20, py(128), 0, 0, 0, 40}, 3, 99, 100, 0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        Outcome o = play({c.t}, c.frames);
        ASSERT_EQ(o.status, 0) << o.err;
        ASSERT_EQ(eng.Objects.Number, 1);
        const int x = local(o, 0, L::x);
        EXPECT_GE(x, c.x_min) << c.t.step << " " << c.t.dir;
        EXPECT_LE(x, c.x_max) << c.t.step << " " << c.t.dir;
        EXPECT_EQ(local(o, 0, L::z), c.z) << c.t.step << " " << c.t.dir;
        EXPECT_EQ(eng.Objects.Ptr[0]->In, eng.Regions.Ptr[c.region]) << c.t.step << " " << c.t.dir;
        EXPECT_EQ(local(o, 0, L::m8_wall), c.wall) << c.t.step << " " << c.t.dir;
        EXPECT_EQ(local(o, 0, L::m8_next_sector), c.next) << c.t.step << " " << c.t.dir;
    }
}

TEST_F(Mode8Objects, RuntimeFunctions) {
    put_level(rooms);
    // out[0..7]: sector heights, point, sector texture and wall texture read back.
    const std::string code = R"(
    PUSH3 1, 20, 100
    CALLFDROP set_sector_height
    PUSH3 1, -1, 90
    CALLFDROP set_sector_height
    PUSH3 1, out+0, out+1
    CALLFDROP get_sector_height
    PUSH3 3, 100, 200
    CALLFDROP set_point_m8
    PUSH3 3, out+2, out+3
    CALLFDROP get_point_m8
    PUSH4 0, -1, -1, 12
    CALLFDROP set_sector_texture
    PUSH4 0, out+4, out+5, out+6
    CALLFDROP get_sector_texture
    PUSH3 1, -1, 20
    CALLFDROP set_wall_texture
    PUSH3 1, out+7, 999999
    CALLFDROP get_wall_texture
    PUSH2 100, 120
    CALLFDROP set_fog
    PUSH3 100, 50, 0
    CALLFDROP set_env_color
    PUSHGLOBAL ids
    PUSH2 2, 31
    CALLFDROP start_mode8
    PUSHGLOBAL ids
    PUSH2 3, 32
    CALLFDROP start_mode8
    PUSHGLOBAL ids
    PUSH2 10, 5
    CALLFDROP start_mode8
    PUSH 12
    CALLFDROP stop_mode8
)";
    Outcome o = play({{128, py(128)}}, 2, code);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.word("out", 0), 20);
    EXPECT_EQ(o.word("out", 1), 90);
    EXPECT_EQ(o.word("out", 2), 100);
    EXPECT_EQ(o.word("out", 3), 200);
    EXPECT_EQ(eng.Points.Ptr[3]->Y, 30008 << 16);
    EXPECT_EQ(o.word("out", 4), 0);  // no texture
    EXPECT_EQ(o.word("out", 6), 3);  // light 12 is shade 3
    EXPECT_EQ(eng.Walls.Ptr[1]->Shade, static_cast<std::int16_t>(-5));  // light past 15, kept as computed
    EXPECT_EQ(eng.OKA_fog, 1);
    EXPECT_EQ(eng.ActView->FogStart, 100 << 16);
    EXPECT_EQ(eng.ActView->FogRange, 200 << 16);
    EXPECT_EQ(eng.fr, 63);
    EXPECT_EQ(eng.fg, 31);
    EXPECT_EQ(eng.fb, 0);
    EXPECT_EQ(eng.mode8_list[2], 31);
    EXPECT_EQ(eng.mode8_list[3], -1);  // region 32 does not exist
    EXPECT_EQ(vm::vm.mem[mm::m8 + 4 * 2 + 1], o.word("ids", 0));
}

TEST_F(Mode8Objects, NothingHappensWithoutALevel) {
    const std::string prog = R"(.global out[2] = 5, 6
main:
    TYPE 1
    PARAMS 0
    PUSH3 0, 20, 100
    CALLFDROP set_sector_height
    PUSH3 0, out+0, out+1
    CALLFDROP get_sector_height
    PUSH3 0, 1, 2
    CALLFDROP start_mode8
    PUSH2 1, 9
    CALLFDROP set_fog
    PUSH3 0, 0, 100
    CALLFDROP set_env_color
    PUSH 1
    CALLFDROP go_to_flag
    PUSH 0
    CALLF exit
)";
    mode8::reset();
    Outcome o = run(prog);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.word("out", 0), 5);
    EXPECT_EQ(o.word("out", 1), 6);
    EXPECT_EQ(eng.mode8_list[0], -1);
    EXPECT_EQ(eng.OKA_fog, 0);
    EXPECT_EQ(eng.fb, 63);  // the colour is kept for the next level
}

TEST_F(Mode8Objects, FlagsAndWindowClamps) {
    put_level(rooms);
    // Thing 0 jumps to flag 1; thing 1 is the camera of window 0 with height 10
    // and an eye height 20; the program asks for flag 9, which does not exist.
    const std::string code = R"(
    PUSHGLOBAL ids+1
    PUSH2 0, 0
    CALLFDROP start_mode8
    PUSH m8+2
    PUSH 20
    ASSIGNDROP
    PUSH m8+3
    PUSH 300
    ASSIGNDROP
)";
    Outcome o = play({{128, py(128)}, {60, py(60)}}, 3, code, "", {161});
    ASSERT_EQ(o.status, 0) << o.err;
    // The camera's height 32 stays; the eye stays at 20; the look is clamped.
    EXPECT_EQ(vm::vm.mem[mm::m8 + 3], 128);
    EXPECT_EQ(vm::vm.mem[mm::m8 + 2], 20);
    vm::vm.mem[o.word("ids", 1) + L::height] = 10;
    mode8::loop_mode8();
    EXPECT_EQ(local(o, 1, L::height), 16);
    EXPECT_EQ(vm::vm.mem[mm::m8 + 2], 8);  // 16 - 8
    vm::vm.mem[o.word("ids", 1) + L::height] = 24;
    vm::vm.mem[mm::m8 + 2] = 20;
    mode8::loop_mode8();
    EXPECT_EQ(vm::vm.mem[mm::m8 + 2], 16);

    // go_to_flag from the process itself.
    const std::string jump = R"(.string lvl, 20, "a.wld"
.global r
main:
    TYPE 1
    PARAMS 0
    PUSH 161
    CALLFDROP ignore_error
    PUSH2 lvl, 0
    CALLFDROP load_wld
    PUSHLOCALADDR coord_type
    PUSH 3
    ASSIGNDROP
    PUSHLOCALADDR x
    PUSH 128
    ASSIGNDROP
    PUSHLOCALADDR y
    PUSH 30080
    ASSIGNDROP
    FRAME
    PUSH 7
    CALLFDROP go_to_flag
    PUSH 9
    CALLFDROP go_to_flag
    FRAME
    PUSH 0
    CALLF exit
)";
    o = run(jump);
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(eng.Objects.Number, 1);
    EXPECT_EQ(eng.Objects.Ptr[0]->Pt->X, 40 << 16);
    EXPECT_EQ(eng.Objects.Ptr[0]->Pt->Y, (30208 - 30100) << 16);
    EXPECT_EQ(vm::vm.mem[vm::vm.id_start + L::x], 40);
}

}  // namespace
