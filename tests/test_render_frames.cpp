// Whole frames composed by the frame cycle: processes by depth with the tie
// rule, direction tables, resolution, regions, mirrors, translucency,
// rotation and scaling through pinta_sprite, the texts and drawings at their
// depths, and the pointer drawn from the mouse block.
#include <climits>

#include "platform/platform.h"
#include "render2d/render2d.h"
#include "tests/res_helpers.h"

namespace R = kemdx::render2d;

namespace {

using namespace kemdx;
using namespace kemdx::test;
using platform::plat;

// One process with its locals (values are assembler expressions).
struct Sprite {
    std::vector<std::pair<std::string, std::string>> locals;
};

// Loads the test file, runs `pre` in main, creates the sprites (ids[i]),
// shows one frame, runs `post` in main and ends. The picture left in the
// frame buffer is that frame.
std::string scene(const std::vector<Sprite>& sprites, const std::string& pre, const std::string& post = "") {
    std::string s =
        ".global r[32]\n.global ids[16]\n.global gfile\n.string fname, 16, \"f.fpg\"\n"
        ".global table[5] = 4, 1, -2, 3, 2\n.global bad_table[3] = 0, 1, 1\n.global big_table[2] = 257, 1\n"
        ".string word, 8, \"MM\"\n"
        "main:\n    TYPE 1\n    PARAMS 0\n    PUSH gfile\n    PUSH fname\n    CALLF load_fpg\n    ASSIGNDROP\n" +
        pre;
    for (std::size_t i = 0; i < sprites.size(); i++)
        s += "    PUSH ids+" + std::to_string(i) + "\n    CALLP s" + std::to_string(i) + "\n    ASSIGNDROP\n";
    s += "    FRAME\n" + post + "    PUSH 0\n    CALLF exit\n";
    for (std::size_t i = 0; i < sprites.size(); i++) {
        const std::string n = std::to_string(i);
        s += ".process s" + n + ", 2\n    PARAMS 0\n    PUSHLOCALADDR file\n    PUSHGLOBAL gfile\n    ASSIGNDROP\n";
        for (const auto& [name, value] : sprites[i].locals)
            s += "    PUSHLOCALADDR " + name + "\n    PUSH " + value + "\n    ASSIGNDROP\n";
        s += "w" + n + ":\n    FRAME\n    JUMP w" + n + "\n";
    }
    return s;
}

std::string global(const std::string& name, const std::string& value) {
    return "    PUSH " + name + "\n    PUSH " + value + "\n    ASSIGNDROP\n";
}
// r[k] = local `name` of sprite i.
std::string local_of(int k, int i, const std::string& name) {
    return "    PUSH r+" + std::to_string(k) + "\n    PUSHGLOBAL ids+" + std::to_string(i) + "\n    PUSH " + name +
           "\n    ADD\n    LOAD\n    ASSIGNDROP\n";
}

Sprite sprite(int graph, int x, int y, std::vector<std::pair<std::string, std::string>> more = {}) {
    Sprite s{{{"graph", std::to_string(graph)}, {"x", std::to_string(x)}, {"y", std::to_string(y)}}};
    s.locals.insert(s.locals.end(), more.begin(), more.end());
    return s;
}

class Frames : public InTempDir {
protected:
    // 1: 4 x 3, colours 1..12 row by row, centred on its top-left pixel;
    // 2 and 3: 2 x 2 of colour 20 and 21; 4: a 3 x 3 ring of colour 30
    // centred on its hole; 5: 8 x 8 of colour 40.
    void SetUp() override {
        InTempDir::SetUp();
        auto img = [](int code, int w, int h, int colour, formats::Point centre) {
            formats::Image i;
            i.code = code;
            i.width = w;
            i.height = h;
            i.pixels.assign(static_cast<std::size_t>(w) * h, static_cast<std::uint8_t>(colour));
            i.points = {centre};
            return i;
        };
        std::vector<formats::Image> v = {img(1, 4, 3, 0, {0, 0}), img(2, 2, 2, 20, {0, 0}), img(3, 2, 2, 21, {0, 0}),
                                         img(4, 3, 3, 30, {1, 1}), img(5, 8, 8, 40, {0, 0})};
        for (int i = 0; i < 12; i++) v[0].pixels[i] = static_cast<std::uint8_t>(i + 1);
        v[3].pixels[4] = 0;
        auto pal = ramp_palette();
        put("f.fpg", formats::make_fpg(v, pal.data()));
    }
    Outcome show(const std::vector<Sprite>& sprites, const std::string& pre = "", const std::string& post = "") {
        Outcome o = run(scene(sprites, pre, post));
        EXPECT_EQ(o.status, 0) << o.err;
        return o;
    }
    static std::uint8_t at(int x, int y) { return plat.copia[y * plat.vga_an + x]; }
    // '.' for 0, 'a'.. for colours 1..26 (20 't', 21 'u'), '#' for anything else.
    static std::string picture(int x0, int y0, int w, int h) {
        std::string s;
        for (int y = y0; y < y0 + h; y++) {
            for (int x = x0; x < x0 + w; x++) {
                std::uint8_t v = at(x, y);
                s += v == 0 ? '.' : v <= 26 ? static_cast<char>('a' + v - 1) : '#';
            }
            s += '\n';
        }
        return s;
    }
    static int inked() {
        int n = 0;
        for (std::uint8_t p : plat.copia) n += p != 0;
        return n;
    }
};

TEST_F(Frames, DepthOrderAndEqualDepthTies) {
    // Sprite 0 (colour 21) and sprite 1 (colour 20) share pixel (11, 11).
    // Greater z is drawn first (further back); at equal z the lower block,
    // created first, is drawn first.
    struct Case {
        int z0, z1, want;
    } cases[] = {{0, 0, 20},         {5, 0, 20},          {0, 5, 21},           {-3, 0, 21},
                 {INT_MIN, INT_MIN, 20}, {INT_MAX, INT_MIN, 20}, {INT_MIN, INT_MAX, 21}, {-256, -256, 20}};
    for (const Case& c : cases) {
        show({sprite(3, 10, 10, {{"z", std::to_string(c.z0)}}), sprite(2, 11, 11, {{"z", std::to_string(c.z1)}})});
        EXPECT_EQ(at(11, 11), c.want) << c.z0 << " " << c.z1;
        EXPECT_EQ(at(10, 10), 21);
        EXPECT_EQ(at(12, 12), 20);
    }
}

TEST_F(Frames, TextsDrawingsAndPointerAtTheirDepths) {
    // An 8 x 8 process of colour 40 at (0, 0) and the text "MM" of the system
    // font on top of it; a filled box of colour 50 and the pointer (a ring of
    // colour 30 round (100, 100)) on the same pixels.
    struct Case {
        int z, text_z, draw_z, mouse_z;
        bool process_on_top, pointer_on_top;
    } cases[] = {
        {-256, -256, -255, -512, true, true},  // equal depths: the text goes first, the process over it
        {-255, -256, -255, -512, false, true},
        {0, 0, 10, 10, true, true},            // pointer and drawings at equal depth: drawings first
        {0, 0, 10, 11, true, false},           // the pointer further back
        {0, 0, 10, 9, true, true},
        {1, 0, INT_MIN, INT_MIN, false, true},
    };
    for (const Case& c : cases) {
        show({sprite(5, 0, 0, {{"z", std::to_string(c.z)}})},
             global("text_z", std::to_string(c.text_z)) + global("draw_z", std::to_string(c.draw_z)) +
                 global("mouse+2", std::to_string(c.mouse_z)) + global("mouse", "100") + global("mouse+1", "100") +
                 global("mouse+3", "0") + global("mouse+4", "4") +
                 "    PUSH4 0, 0, 0, 0\n    PUSH word\n    CALLFDROP write\n"
                 "    PUSH4 3, 50, 15, 0\n    PUSH4 98, 98, 102, 102\n    CALLFDROP draw\n");
        int forty = 0;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) forty += at(x, y) == 40;
        if (c.process_on_top)
            EXPECT_EQ(forty, 64) << "z " << c.z << " text_z " << c.text_z;
        else
            EXPECT_LT(forty, 64) << "z " << c.z << " text_z " << c.text_z;
        EXPECT_EQ(at(99, 99), c.pointer_on_top ? 30 : 50) << "mouse z " << c.mouse_z << " draw_z " << c.draw_z;
        EXPECT_EQ(at(100, 100), 50);  // the ring's hole
        EXPECT_EQ(at(98, 98), 50);
        EXPECT_EQ((std::vector<int>{R::layers.x0s, R::layers.y0s, R::layers.x1s, R::layers.y1s}),
                  (std::vector<int>{99, 99, 101, 101}));
    }
}

TEST_F(Frames, PointerFromTheMouseBlock) {
    // Mirrored, scaled and cut at the screen's corner; a missing graphic draws
    // nothing and stops nothing.
    show({}, global("mouse", "0") + global("mouse+1", "0") + global("mouse+3", "0") + global("mouse+4", "1") +
                 global("mouse+6", "200") + global("mouse+7", "2"));
    // Graphic 1 at 200 %, mirrored top to bottom: its centre becomes (0, 2),
    // 4 rows at this size, so it covers rows -4..1 and the screen shows the
    // last two, both from the source's first row. The box is kept cut to one
    // past the screen.
    EXPECT_EQ(picture(0, 0, 9, 3), "aabbccdd.\naabbccdd.\n.........\n");
    EXPECT_EQ((std::vector<int>{R::layers.x0s, R::layers.y0s, R::layers.x1s, R::layers.y1s}),
              (std::vector<int>{0, -1, 7, 1}));
    show({}, global("mouse", "50") + global("mouse+3", "0") + global("mouse+4", "999"));
    EXPECT_EQ(inked(), 0);
    EXPECT_EQ(R::layers.x1s, -1);
}

TEST_F(Frames, DirectionTables) {
    // The table has 4 directions: graphs 1, -2 (2 mirrored), 3, 2.
    struct Case {
        const char* what;
        std::string table;
        int angle, flags;
        int graph, stored_angle, stored_flags;  // after the frame
        const char* picture;                     // 4 x 3 at (20, 20)
    } cases[] = {
        {"44999: direction 0", "table", 44999, 0, 1, 44999, 0, "abcd\nefgh\nijkl\n"},
        {"45000: direction 1, mirrored", "table", 45000, 0x103, 2, 45000, 3, "t...\n....\n....\n"},
        {"-1 is stored as 359999, index 4 wraps to 0", "table", -1, 1, 1, 359999, 0, "abcd\nefgh\nijkl\n"},
        {"a table picks, it does not rotate", "table", 10000 + 720000, 0, 1, 10000, 0, "abcd\nefgh\nijkl\n"},
        {"direction 2", "table", 180000, 0, 3, 180000, 0, "uu..\nuu..\n....\n"},
        {"count 0: nothing", "bad_table", 1000, 3, 7, 1000, 3, "....\n....\n....\n"},
        {"count 257: nothing", "big_table", 1000, 3, 7, 1000, 3, "....\n....\n....\n"},
    };
    for (const Case& c : cases) {
        std::string post = local_of(0, 0, "graph") + local_of(1, 0, "angle") + local_of(2, 0, "flags") +
                           local_of(3, 0, "box_x1");
        auto o = show({sprite(7, 20, 20,
                              {{"angle_table", c.table}, {"angle", std::to_string(c.angle)},
                               {"flags", std::to_string(c.flags)}})},
                      "", post);
        EXPECT_EQ(results(o, 3), (std::vector<std::int32_t>{c.graph, c.stored_angle, c.stored_flags})) << c.what;
        EXPECT_EQ(picture(20, 20, 4, 3), c.picture) << c.what;
        if (c.graph == 7) {
            EXPECT_EQ(o.word("r", 3), -1) << c.what;
        }
    }
}

TEST_F(Frames, PlacementRulesOfProcesses) {
    struct Case {
        const char* what;
        Sprite s;
        int px, py, pw, ph;
        const char* picture;
        int box[4];
    } cases[] = {
        {"resolution 10 at 1005: column 100", sprite(1, 1005, 505, {{"resolution", "10"}}), 99, 49, 6, 5,
         "......\n.abcd.\n.efgh.\n.ijkl.\n......\n", {100, 50, 103, 52}},
        // Region 3 is columns 101..102; the box keeps the exclusive right edge.
        {"region", sprite(1, 100, 50, {{"region", "3"}}), 99, 49, 6, 5,
         "......\n..bc..\n..fg..\n..jk..\n......\n", {101, 50, 103, 52}},
        {"mirrored left-right", sprite(1, 103, 50, {{"flags", "1"}}), 99, 49, 6, 5,
         "......\n.dcba.\n.hgfe.\n.lkji.\n......\n", {100, 50, 103, 52}},
        {"mirrored top-bottom", sprite(1, 100, 52, {{"flags", "2"}}), 99, 49, 6, 5,
         "......\n.ijkl.\n.efgh.\n.abcd.\n......\n", {100, 50, 103, 52}},
        {"both mirrors", sprite(1, 103, 52, {{"flags", "3"}}), 99, 49, 6, 5,
         "......\n.lkji.\n.hgfe.\n.dcba.\n......\n", {100, 50, 103, 52}},
        {"a quarter turn", sprite(1, 100, 53, {{"angle", "90000"}}), 99, 49, 5, 6,
         ".....\n.dhl.\n.cgk.\n.bfj.\n.aei.\n.....\n", {100, 50, 102, 53}},
        {"200 %", sprite(1, 100, 50, {{"size", "200"}}), 100, 50, 8, 6,
         "aabbccdd\naabbccdd\neeffgghh\neeffgghh\niijjkkll\niijjkkll\n", {100, 50, 107, 55}},
        {"cut at the left edge", sprite(1, -2, 50), 0, 50, 3, 3, "cd.\ngh.\nkl.\n", {0, 50, 1, 52}},
        {"wholly outside: no box", sprite(1, -4, 50), 0, 50, 3, 3, "...\n...\n...\n", {0, 0, -1, 0}},
        {"no graphic: no box", sprite(9, 100, 50), 99, 49, 6, 5, "......\n......\n......\n......\n......\n", {0, 0, -1, 0}},
    };
    for (const Case& c : cases) {
        std::string post;
        const char* names[] = {"box_x0", "box_y0", "box_x1", "box_y1"};
        for (int k = 0; k < 4; k++) post += local_of(k, 0, names[k]);
        auto o = show({c.s}, "    PUSH4 3, 101, 0, 2\n    PUSH 200\n    CALLFDROP define_region\n", post);
        EXPECT_EQ(picture(c.px, c.py, c.pw, c.ph), c.picture) << c.what;
        auto r = results(o, 4);
        if (c.box[2] == -1)
            EXPECT_EQ(r[2], -1) << c.what;
        else
            EXPECT_EQ(r, (std::vector<std::int32_t>{c.box[0], c.box[1], c.box[2], c.box[3]})) << c.what;
    }
}

TEST_F(Frames, TranslucentOverAnotherProcess) {
    // Graphic 1 translucent over the 8 x 8 square of colour 40 (further back)
    // and over the black screen.
    show({sprite(5, 100, 50, {{"z", "1"}}), sprite(1, 98, 50, {{"flags", "4"}})});
    const std::uint8_t* ghost = platform::ghost();
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 4; i++) {
            int s = j * 4 + i + 1, x = 98 + i, y = 50 + j;
            EXPECT_EQ(at(x, y), ghost[s * 256 + (x >= 100 ? 40 : 0)]) << x << "," << y;
        }
    EXPECT_EQ(at(102, 50), 40);
}

}  // namespace
