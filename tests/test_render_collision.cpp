// Questions programs ask about graphics on screen: collision (shared corner
// pixels, transparent pixels, scaled and rotated candidates, the scan within
// one frame, the mouse), out_region, define_region, graphic_info, and the
// geometry functions.
#include <climits>
#include <map>

#include "platform/platform.h"
#include "render2d/render2d.h"
#include "tests/res_helpers.h"

namespace R = kemdx::render2d;

namespace {

using namespace kemdx;
using namespace kemdx::test;

// Processes with their locals set, then a probe process that runs `body`
// (assembler) in the same frame. Every sprite's id goes to ids[i]; `body`
// stores what it asks into r[k]; the probe ends the run with exit(0).
struct Sprite {
    int type;
    std::vector<std::pair<std::string, std::string>> locals;  // name, value (an expression)
};

std::string scene(const std::vector<Sprite>& sprites, const Sprite& probe, const std::string& body) {
    std::string s = ".global r[32]\n.global ids[16]\n.global gfile\n.string fname, 16, \"c.fpg\"\n";
    auto set_locals = [&](const Sprite& sp) {
        std::string t = "    PUSHLOCALADDR file\n    PUSHGLOBAL gfile\n    ASSIGNDROP\n";
        for (const auto& [name, value] : sp.locals)
            t += "    PUSHLOCALADDR " + name + "\n    PUSH " + value + "\n    ASSIGNDROP\n";
        return t;
    };
    s += "main:\n    TYPE 1\n    PARAMS 0\n    PUSH gfile\n    PUSH fname\n    CALLF load_fpg\n    ASSIGNDROP\n";
    for (std::size_t i = 0; i < sprites.size(); i++)
        s += "    PUSH ids+" + std::to_string(i) + "\n    CALLP s" + std::to_string(i) + "\n    ASSIGNDROP\n";
    s += "    CALLP probe\n    DROP\nmain_wait:\n    FRAME\n    JUMP main_wait\n";
    for (std::size_t i = 0; i < sprites.size(); i++) {
        const std::string n = std::to_string(i);
        s += ".process s" + n + ", " + std::to_string(sprites[i].type) + "\n    PARAMS 0\n" + set_locals(sprites[i]) +
             "w" + n + ":\n    FRAME\n    JUMP w" + n + "\n";
    }
    s += ".process probe, " + std::to_string(probe.type) + "\n    PARAMS 0\n" + set_locals(probe) + body +
         "    PUSH 0\n    CALLF exit\n";
    return s;
}

// r[k] = fn(args...); an argument "*name" is the value of global `name`.
std::string ask(int k, const std::string& fn, const std::vector<std::string>& args) {
    std::string s = "    PUSH r+" + std::to_string(k) + "\n";
    for (const std::string& a : args) s += a[0] == '*' ? "    PUSHGLOBAL " + a.substr(1) + "\n" : "    PUSH " + a + "\n";
    return s + "    CALLF " + fn + "\n    ASSIGNDROP\n";
}
std::string collide(int k, int type) { return ask(k, "collision", {std::to_string(type)}); }
std::string set(const std::string& local, const std::string& value) {
    return "    PUSHLOCALADDR " + local + "\n    PUSH " + value + "\n    ASSIGNDROP\n";
}

Sprite at(int type, int graph, int x, int y, std::vector<std::pair<std::string, std::string>> more = {}) {
    Sprite s{type, {{"graph", std::to_string(graph)}, {"x", std::to_string(x)}, {"y", std::to_string(y)}}};
    s.locals.insert(s.locals.end(), more.begin(), more.end());
    return s;
}

class Questions : public InTempDir {
protected:
    // 1: 10 x 10 opaque; 2: the same with its bottom-right pixel transparent;
    // 3: with its top-left pixel transparent (all three centred on their
    // top-left pixel); 4: one pixel; 5: a 20 x 4 bar centred on (10, 2);
    // 6: 7 x 5 without control points; 7: 8 x 6 whose point 0 is (-1, 1).
    void SetUp() override {
        InTempDir::SetUp();
        auto img = [](int code, int w, int h, std::vector<formats::Point> pts) {
            formats::Image i;
            i.code = code;
            i.width = w;
            i.height = h;
            i.pixels.assign(static_cast<std::size_t>(w) * h, 5);
            i.points = pts;
            return i;
        };
        std::vector<formats::Image> v = {img(1, 10, 10, {{0, 0}}), img(2, 10, 10, {{0, 0}}), img(3, 10, 10, {{0, 0}}),
                                         img(4, 1, 1, {{0, 0}}),   img(5, 20, 4, {{10, 2}}), img(6, 7, 5, {}),
                                         img(7, 8, 6, {{-1, 1}, {3, 3}})};
        v[1].pixels[99] = 0;
        v[2].pixels[0] = 0;
        auto pal = ramp_palette();
        put("c.fpg", formats::make_fpg(v, pal.data()));
    }
    std::vector<std::int32_t> go(const std::vector<Sprite>& sprites, const Sprite& probe, const std::string& body,
                                 int n, const std::vector<int>& ignore = {}) {
        std::string pre;
        for (int e : ignore) pre += "    PUSH " + std::to_string(e) + "\n    CALLFDROP ignore_error\n";
        out = run(scene(sprites, probe, pre + body));
        EXPECT_EQ(out.status, 0) << out.err;
        ids.clear();
        for (std::size_t i = 0; i < sprites.size(); i++) ids.push_back(out.word("ids", static_cast<int>(i)));
        return results(out, static_cast<std::size_t>(n));
    }
    Outcome out;
    std::vector<std::int32_t> ids;
};

TEST_F(Questions, CollisionAtOneSharedCornerPixel) {
    // The caller's box is (0, 0)-(9, 9); the candidate's starts at (9, 9).
    struct Case {
        const char* name;
        int caller_graph, other_graph, ox, oy;
        bool hit;
    } cases[] = {
        {"both opaque", 1, 1, 9, 9, true},
        {"caller's corner transparent", 2, 1, 9, 9, false},
        {"candidate's corner transparent", 1, 3, 9, 9, false},
        {"diagonal neighbours only", 1, 1, 10, 10, false},
        {"other corner", 1, 1, -9, 9, true},
        {"other corner, transparent there", 3, 2, -9, -9, false},
    };
    for (const Case& c : cases) {
        auto r = go({at(2, c.other_graph, c.ox, c.oy)}, at(1, c.caller_graph, 0, 0), collide(0, 2), 1);
        EXPECT_EQ(r[0], c.hit ? ids[0] : 0) << c.name;
    }
}

TEST_F(Questions, CollisionScansProcessesInBlockOrderWithinAFrame) {
    // Three of type 2 overlap, one of type 2 lies elsewhere, one of type 3
    // overlaps, one of type 2 is asleep, one frozen.
    std::vector<Sprite> s = {at(2, 1, 5, 5),   at(3, 1, 5, 5),   at(2, 1, 100, 100), at(2, 1, -5, 0),
                             at(2, 1, 5, -5),  at(2, 1, 0, 0),   at(2, 1, 2, 2)};
    std::string body = ask(20, "signal", {"*ids+5", "2"}) + ask(21, "signal", {"*ids+6", "3"});
    for (int k = 0; k < 6; k++) body += collide(k, 2);
    body += collide(6, 3) + collide(7, 2) + collide(8, 2);
    // The next frame starts the scan again.
    body += "    FRAME\n" + collide(9, 2);
    auto r = go(s, at(1, 1, 0, 0), body, 10);
    EXPECT_EQ(r, (std::vector<std::int32_t>{ids[0], ids[3], ids[4], ids[6], 0, 0, ids[1], ids[0], ids[3], ids[0]}));
}

TEST_F(Questions, CollisionWithScaledAndRotatedCandidates) {
    // The caller: graphic 1 at (0, 10), box (0, 10)-(9, 19).
    struct Case {
        const char* name;
        Sprite other;
        bool hit;
    } cases[] = {
        // Unscaled, overlapping by the caller's top row only: a hit.
        {"unscaled, one row", at(2, 1, 0, 1), true},
        // Scaled, the same overlap: the pre-test wants the candidate's bottom
        // strictly below the caller's top, so one shared row is not enough.
        {"scaled 200, one row", at(2, 1, 0, -9, {{"size", "200"}}), false},
        {"scaled 200, two rows", at(2, 1, 0, -8, {{"size", "200"}}), true},
        // At 50 % graphic 1 is 5 x 5: (10, 15) is just right of the caller.
        {"scaled 50, beside", at(2, 1, 10, 15, {{"size", "50"}}), false},
        {"scaled 50, one column in", at(2, 1, 9, 15, {{"size", "50"}}), true},
        // The bar turned a quarter: about 4 wide and 20 high round (30, 15);
        // then moved so that its lower end reaches into the caller.
        {"rotated, apart", at(2, 5, 30, 15, {{"angle", "90000"}}), false},
        {"rotated, end inside", at(2, 5, 8, 3, {{"angle", "90000"}}), true},
        {"rotated, lying flat across", at(2, 5, 5, 25, {{"angle", "180000"}}), false},
        {"rotated, flat across", at(2, 5, 5, 14, {{"angle", "180000"}}), true},
        // At size 1 every corner lands on (5, 15): no row to touch.
        {"rotated tiny", at(2, 5, 5, 15, {{"angle", "45000"}, {"size", "1"}}), false},
    };
    for (const Case& c : cases) {
        auto r = go({c.other}, at(1, 1, 0, 10), collide(0, 2), 1);
        EXPECT_EQ(r[0], c.hit ? ids[0] : 0) << c.name;
    }
}

TEST_F(Questions, CollisionOfScaledRotatedAndMirroredCallers) {
    // A one-pixel candidate probes the caller's mask.
    struct Case {
        const char* name;
        Sprite caller;
        int px, py;
        bool hit;
    } cases[] = {
        // Mirrored left-right, graphic 2's transparent corner is bottom-left:
        // the caller (centre (0, 0), flag 1) covers columns -9..0.
        {"mirrored, transparent corner", at(1, 2, 0, 0, {{"flags", "1"}}), -9, 9, false},
        {"mirrored, opaque corner", at(1, 2, 0, 0, {{"flags", "1"}}), 0, 9, true},
        {"scaled 300", at(1, 1, 0, 0, {{"size", "300"}}), 29, 29, true},
        {"scaled 300, outside", at(1, 1, 0, 0, {{"size", "300"}}), 30, 29, false},
        {"rotated quarter, middle", at(1, 5, 50, 50, {{"angle", "90000"}}), 50, 45, true},
        {"rotated quarter, beyond the end", at(1, 5, 50, 50, {{"angle", "90000"}}), 50, 35, false},
        {"rotated quarter, beside", at(1, 5, 50, 50, {{"angle", "90000"}}), 45, 50, false},
        // With resolution 10 the caller stands at (5, 5).
        {"resolution", at(1, 1, 50, 50, {{"resolution", "10"}}), 14, 14, true},
        {"resolution, outside", at(1, 1, 50, 50, {{"resolution", "10"}}), 15, 14, false},
    };
    for (const Case& c : cases) {
        auto r = go({at(2, 4, c.px, c.py)}, c.caller, collide(0, 2), 1);
        EXPECT_EQ(r[0], c.hit ? ids[0] : 0) << c.name;
    }
}

TEST_F(Questions, CollisionWithTheMouseAndCoordinateTypes) {
    // The caller is graphic 3 at (100, 100): its top-left pixel is transparent.
    std::string body;
    const int pts[][2] = {{100, 100}, {101, 100}, {109, 109}, {110, 109}, {100, 99}};
    for (int k = 0; k < 5; k++)
        body += "    PUSH mouse\n    PUSH " + std::to_string(pts[k][0]) + "\n    ASSIGNDROP\n" +
                "    PUSH mouse+1\n    PUSH " + std::to_string(pts[k][1]) + "\n    ASSIGNDROP\n" + collide(k, 0);
    // A caller in a scroll window no running window shows never collides; a
    // candidate in one is skipped; mode 7 callers raise 139.
    body += collide(5, 2) + set("coord_type", "1") + collide(6, 2) + set("coord_type", "2") + collide(7, 2);
    auto r = go({at(2, 1, 100, 100, {{"coord_type", "1"}}), at(2, 1, 100, 100)}, at(1, 3, 100, 100), body, 8,
                {139});
    const std::int32_t me = out.word("r", 1);  // the probe's own id, as returned for the mouse
    EXPECT_GT(me, ids[1]);
    EXPECT_EQ(r, (std::vector<std::int32_t>{0, me, me, 0, 0, ids[1], 0, 0}));
    auto stop = run(scene({}, at(1, 1, 0, 0, {{"coord_type", "2"}}), collide(0, 2)));
    EXPECT_NE(stop.err.find("error 139 in collision"), std::string::npos) << stop.err;
}

TEST_F(Questions, OutRegion) {
    // Region 3 is (20, 20)-(29, 29). Graphic 1 at (10, 20) ends at column 19.
    std::string body = ask(0, "define_region", {"3", "20", "20", "10", "10"});
    const char* probes[][2] = {{"*ids+0", "3"}, {"*ids+1", "3"}, {"*ids+2", "3"}, {"*ids+3", "3"}, {"*ids+4", "3"},
                               {"*ids+5", "3"}, {"*ids+1", "0"}, {"*ids+6", "3"}, {"*ids+0", "32"}, {"*ids+7", "3"},
                               {"*ids+8", "3"}};
    for (int k = 0; k < 11; k++) body += ask(k + 1, "out_region", {probes[k][0], probes[k][1]});
    auto r = go({at(2, 1, 10, 20), at(2, 1, 11, 20), at(2, 1, 20, 30), at(2, 1, 20, 29),
                 at(2, 1, 25, 0, {{"size", "300"}}),          // scaled: box (25, 0)-(54, 29)
                 at(2, 5, 5, 24, {{"angle", "90000"}}),       // rotated: about columns 3..6
                 at(2, 1, 25, 25, {{"coord_type", "2"}}),     // 137
                 at(2, 1, 25, 25, {{"file", "64"}}),          // 109
                 at(2, 9, 25, 25)},                           // 121
                at(1, 0, 0, 0), body, 12, {108, 109, 121, 137});
    EXPECT_EQ(r, (std::vector<std::int32_t>{1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1}));
    auto stop = run(scene({at(2, 9, 25, 25)}, at(1, 0, 0, 0), ask(0, "out_region", {"*ids", "0"})));
    EXPECT_NE(stop.err.find("error 121 in out_region"), std::string::npos) << stop.err;
}

TEST_F(Questions, DefineRegionClipsToTheScreen) {
    const std::string lo = std::to_string(INT_MIN), hi = std::to_string(INT_MAX);
    struct Case {
        std::vector<std::string> args;
        int result;
        R::Region want;  // of region args[0] when result is 1
    } cases[] = {
        {{"3", "-10", "0", "50", "20"}, 1, {0, 40, 0, 20}},
        {{"4", "300", "190", "50", "50"}, 1, {300, 320, 190, 200}},
        {{"5", "10", "10", "0", "0"}, 1, {10, 10, 10, 10}},
        {{"10", "0", "0", hi, hi}, 1, {0, 320, 0, 200}},
        {{"11", "319", "-5", "1", "6"}, 1, {319, 320, 0, 1}},
        {{"6", "-100", "0", "50", "10"}, 0, {}},
        {{"7", "400", "0", "10", "10"}, 0, {}},
        {{"8", "0", "0", "10", "-1"}, 0, {}},
        {{"9", lo, "0", hi, "10"}, 0, {}},
        {{"32", "0", "0", "10", "10"}, 0, {}},
        {{"-1", "0", "0", "10", "10"}, 0, {}},
    };
    std::vector<Call> calls;
    for (const Case& c : cases) calls.push_back({"define_region", c.args});
    auto o = run(calls_program(calls, {108, 120}));
    ASSERT_EQ(o.status, 0) << o.err;
    auto r = results(o, std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        EXPECT_EQ(r[i], c.result) << c.args[0];
        if (c.result) {
            const R::Region& g = R::ren.region[std::stoi(c.args[0])];
            EXPECT_EQ((std::vector<int>{g.x0, g.x1, g.y0, g.y1}), (std::vector<int>{c.want.x0, c.want.x1, c.want.y0, c.want.y1}))
                << c.args[0];
        }
    }
    EXPECT_EQ(R::ren.region[6].x1, 320);  // failed calls leave their region alone
    // A bad size is reported before a bad number.
    auto both = run(calls_program({{"define_region", {"40", "-100", "0", "50", "10"}}}));
    EXPECT_NE(both.err.find("error 120 in define_region"), std::string::npos) << both.err;
}

TEST_F(Questions, GraphicInfo) {
    std::vector<Call> calls = {{"load_fpg", {"\"c.fpg\""}}};
    struct Case {
        int file, graph, code, want;
    } cases[] = {
        {0, 1, 0, 10}, {0, 1, 1, 10}, {0, 1, 2, 0},  {0, 1, 3, 0},  {0, 5, 2, 10},   {0, 5, 3, 2},
        {0, 6, 0, 7},  {0, 6, 2, 3},  {0, 6, 3, 2},  {0, 7, 2, 4},  {0, 7, 3, 3},     // no point 0 / x = -1: middle
        {0, 1, 4, 0},  {0, 1, -1, 0}, {64, 1, 0, 0}, {0, 0, 0, 0},  {0, 2000, 0, 0}, {5, 1, 0, 0},
        {0, 9, 0, 0},
    };
    for (const Case& c : cases)
        calls.push_back({"graphic_info", {std::to_string(c.file), std::to_string(c.graph), std::to_string(c.code)}});
    auto o = run(calls_program(calls, {109, 110, 111, 121, 138}));
    ASSERT_EQ(o.status, 0) << o.err;
    auto r = results(o, calls.size());
    EXPECT_EQ(r[0], 0);
    for (std::size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(r[i + 1], cases[i].want) << cases[i].file << "," << cases[i].graph << " code " << cases[i].code;
    struct Stop {
        std::vector<std::string> args;
        const char* error;
    } stops[] = {{{"0", "1", "4"}, "error 138"}, {{"64", "1", "0"}, "error 109"}, {{"0", "0", "0"}, "error 110"},
                 {{"5", "1", "0"}, "error 111"}, {{"0", "9", "0"}, "error 121"}};
    for (const Stop& s : stops) {
        auto st = run(calls_program({{"load_fpg", {"\"c.fpg\""}}, {"graphic_info", s.args}}));
        EXPECT_NE(st.err.find(std::string(s.error) + " in graphic_info"), std::string::npos) << st.err;
    }
}

TEST(Geometry, ProjectionsAndTurning) {
    struct Case {
        const char* fn;
        std::vector<std::string> args;
        int want;
    } cases[] = {
        {"get_distx", {"0", "10"}, 10},
        {"get_distx", {"90000", "10"}, 0},
        {"get_disty", {"90000", "10"}, -10},
        {"get_disty", {"-90000", "7"}, 7},
        {"get_distx", {"180000", "10"}, -10},
        {"get_disty", {"180000", "10"}, 0},
        // cos of 60 degrees in single precision lies just under 0.5.
        {"get_distx", {"60000", "100"}, 49},
        {"get_distx", {"45000", "1000000"}, 707106},
        {"get_disty", {"45000", "1000000"}, -707106},
        {"get_distx", {"0", "-2147483648"}, INT_MIN},
        {"near_angle", {"350000", "10000", "30000"}, 10000},
        {"near_angle", {"0", "90000", "1000"}, 1000},
        {"near_angle", {"0", "90000", "-1000"}, 1000},
        {"near_angle", {"10000", "350000", "30000"}, 350000},
        {"near_angle", {"720000", "0", "5"}, 0},
        {"near_angle", {"-900000", "0", "100"}, -179900},
        {"near_angle", {"900000", "0", "100"}, 179900},
        {"near_angle", {"5000", "0", "0"}, 5000},
    };
    std::vector<Call> calls;
    for (const Case& c : cases) calls.push_back({c.fn, c.args});
    auto o = run(calls_program(calls));
    ASSERT_EQ(o.status, 0) << o.err;
    auto r = results(o, std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(r[i], cases[i].want) << cases[i].fn << "(" << cases[i].args[0] << ", " << cases[i].args[1] << ")";
}

TEST_F(Questions, AnglesDistancesAndMoving) {
    // The probe stands at (100, 100) with resolution 10, which these ignore.
    std::vector<Sprite> s = {at(2, 0, 100, 50),  at(2, 0, 103, 104), at(2, 0, 60100, 100), at(2, 0, 60101, 100),
                             at(2, 0, 100, 100), at(2, 0, 0, 100),   at(2, 0, 100, 150)};
    std::string body;
    for (int i = 0; i < 7; i++) {
        body += ask(2 * i, "get_angle", {"*ids+" + std::to_string(i)});
        body += ask(2 * i + 1, "get_dist", {"*ids+" + std::to_string(i)});
    }
    auto keep = [](int k, const char* local) {
        return "    PUSH r+" + std::to_string(k) + "\n    PUSHLOCAL " + local + "\n    ASSIGNDROP\n";
    };
    body += ask(30, "advance", {"10"}) + keep(14, "x") + keep(15, "y");
    body += set("angle", "90000") + ask(30, "advance", {"10"}) + keep(16, "x") + keep(17, "y");
    body += ask(30, "x_advance", {"180000", "5"}) + keep(18, "x") + keep(19, "y");
    auto r = go(s, at(1, 0, 100, 100, {{"resolution", "10"}}), body, 20);
    EXPECT_EQ(r, (std::vector<std::int32_t>{90000, 50, -53130, 5, 0, 60000, 0, 60000, 0, 0, 180000, 100, -90000, 50,
                                            110, 100, 110, 90, 105, 90}));
}

}  // namespace
