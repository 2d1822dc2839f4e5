// WLD levels: the byte layout read from a hand-made file, text and file round
// trips, the level tool, and broken files that must be refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "formats/wld.h"
#include "tools/restools.h"
#include "tools/wldtext.h"

namespace {

using namespace kemdx;
using formats::Bytes;
using formats::Wld;

// Two rooms joined by a doorway; every kind of record and field is used.
const char* two_rooms = R"(# Two rooms joined by a doorway.
name "Two rooms # east"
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
region floor 16 ceil 96 floortex 0x10 shade 15 below 0 above 0 anchored type 0x40
wall 0 1 front 0 middle 20
wall 1 2 front 0 back 1 upper 21 lower 22 two-sided see-through texx 3 texy -4
wall 2 3 front 0 middle 20 blocks
wall 3 0 front 0 middle 20 shade 5 param 7 type 0x100
wall 1 4 front 1 middle 20
wall 4 5 front 1 middle -20 no-search
wall 5 2 front 1 middle 20
flag 128 128 1
flag -300 100 2
)";

Wld parsed(const std::string& text) {
    Wld w;
    std::string why;
    EXPECT_TRUE(tools::parse_wld_text(text, &w, &why)) << why;
    return w;
}

Bytes written(const Wld& w) {
    Bytes b;
    std::string why;
    EXPECT_TRUE(formats::write_wld(w, &b, &why)) << why;
    return b;
}

// Little-endian pokes for hand-made files.
void p16(Bytes& b, std::size_t at, int v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void p32(Bytes& b, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

// A file laid out by hand: 5 bytes of editor section, 2 points, 1 region, 1 wall,
// 1 flag, with values at every offset the reader takes.
Bytes hand_made() {
    const int n = 5, data = 24 + n;
    Bytes b(data + 2 * 16 + 36 + 44 + 12 + 68, 0xEE);  // unread bytes are not zero
    std::memcpy(b.data(), "wld\x1A\x0D\x0A\x01\x00", 8);
    p32(b, 8, n);
    p16(b, 16 + n, 2);
    p16(b, 18 + n, 1);
    p16(b, 20 + n, 1);
    p16(b, 22 + n, 1);
    std::size_t p = data;
    p32(b, p, 7), p32(b, p + 4, -100), p32(b, p + 8, 200), p16(b, p + 14, 1);        // point 0 -> 1
    p32(b, p + 16, 0), p32(b, p + 20, 300), p32(b, p + 24, 200), p16(b, p + 30, 0);  // point 1 -> 0
    p += 32;
    p32(b, p, 2), p16(b, p + 4, -8), p16(b, p + 6, 120), p16(b, p + 8, -1), p16(b, p + 10, 0);
    p32(b, p + 12, 33), p32(b, p + 16, 34), p16(b, p + 30, 9);
    p += 36;
    p32(b, p, 9), p16(b, p + 4, 0), p16(b, p + 6, 1), p16(b, p + 8, 0), p16(b, p + 10, -1);
    p32(b, p + 12, 41), p32(b, p + 16, 42), p32(b, p + 20, 43);
    p16(b, p + 34, 4), p16(b, p + 36, 5), p16(b, p + 38, -6), p16(b, p + 40, 77);
    p += 44;
    p32(b, p, 11), p32(b, p + 4, -12), p32(b, p + 8, 13);
    p += 12;
    std::memcpy(&b[p], "Hall of the mountain king", 24);  // 25 characters: the first 23 are kept
    p32(b, p + 40, 500), p16(b, p + 58, 1), p16(b, p + 60, 2), p16(b, p + 62, 3), p16(b, p + 64, -45);
    return b;
}

TEST(Wld, ReadsEveryFieldAtItsOffset) {
    Bytes b = hand_made();
    Wld w;
    std::string why;
    ASSERT_TRUE(formats::read_wld(b.data(), b.size(), &w, &why)) << why;
    ASSERT_EQ(w.points.size(), 2u);
    EXPECT_EQ(w.points[0].type, 7);
    EXPECT_EQ(w.points[0].x, -100);
    EXPECT_EQ(w.points[0].y, 200);
    EXPECT_EQ(w.points[0].link, 1);
    EXPECT_EQ(w.points[1].link, 0);
    ASSERT_EQ(w.regions.size(), 1u);
    const formats::WldRegion& r = w.regions[0];
    EXPECT_EQ(r.type, 2);
    EXPECT_EQ(r.floor, -8);
    EXPECT_EQ(r.ceil, 120);
    EXPECT_EQ(r.below, -1);
    EXPECT_EQ(r.above, 0);
    EXPECT_EQ(r.floor_tex, 33);
    EXPECT_EQ(r.ceil_tex, 34);
    EXPECT_EQ(r.shade, 9);
    ASSERT_EQ(w.walls.size(), 1u);
    const formats::WldWall& l = w.walls[0];
    EXPECT_EQ(l.type, 9);
    EXPECT_EQ(l.p1, 0);
    EXPECT_EQ(l.p2, 1);
    EXPECT_EQ(l.front, 0);
    EXPECT_EQ(l.back, -1);
    EXPECT_EQ(l.upper, 41);
    EXPECT_EQ(l.middle, 42);
    EXPECT_EQ(l.lower, 43);
    EXPECT_EQ(l.shade, 4);
    EXPECT_EQ(l.tex_x, 5);
    EXPECT_EQ(l.tex_y, -6);
    EXPECT_EQ(l.param, 77);
    ASSERT_EQ(w.flags.size(), 1u);
    EXPECT_EQ(w.flags[0].x, 11);
    EXPECT_EQ(w.flags[0].y, -12);
    EXPECT_EQ(w.flags[0].number, 13);
    EXPECT_EQ(w.general.name, "Hall of the mountain ki");
    EXPECT_EQ(w.general.sky, 500);
    EXPECT_EQ(w.general.length[0], 1);
    EXPECT_EQ(w.general.length[2], 3);
    EXPECT_EQ(w.general.angle, -45);
}

TEST(Wld, TextFileTextRoundTrip) {
    Wld w = parsed(two_rooms);
    ASSERT_EQ(w.walls.size(), 7u);
    EXPECT_EQ(w.general.name, "Two rooms # east");
    EXPECT_EQ(w.regions[1].type, 0x42);
    EXPECT_EQ(w.regions[1].floor_tex, 16);
    EXPECT_EQ(w.walls[1].type, formats::wld_two_sided | formats::wld_see_through);
    EXPECT_EQ(w.walls[5].type, formats::wld_no_search);
    EXPECT_EQ(w.walls[5].middle, -20);
    Bytes b = written(w);
    Wld back;
    std::string why;
    ASSERT_TRUE(formats::read_wld(b.data(), b.size(), &back, &why)) << why;
    std::string text = tools::wld_text(back);
    EXPECT_EQ(text, tools::wld_text(w));
    // The dump reads back to the same file, byte for byte.
    EXPECT_EQ(written(parsed(text)), b);
    // Rewriting a hand-made file keeps every field the engine reads.
    Bytes h = hand_made();
    ASSERT_TRUE(formats::read_wld(h.data(), h.size(), &back, &why)) << why;
    Wld again;
    Bytes r = written(back);
    ASSERT_TRUE(formats::read_wld(r.data(), r.size(), &again, &why)) << why;
    EXPECT_EQ(tools::wld_text(again), tools::wld_text(back));
}

TEST(Wld, LevelToolBuildsAndDumps) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("kemdx-wld-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string txt = (dir / "a.txt").string(), wld = (dir / "a.wld").string(), out = (dir / "b.txt").string();
    ASSERT_TRUE(tools::write_file(txt, Bytes(two_rooms, two_rooms + std::strlen(two_rooms))));
    std::string tool = KEMDX_WLD_TOOL;
    ASSERT_EQ(std::system((tool + " build " + txt + " " + wld).c_str()), 0);
    ASSERT_EQ(std::system((tool + " dump " + wld + " " + out).c_str()), 0);
    Bytes file, dumped;
    ASSERT_TRUE(tools::read_file(wld, &file));
    ASSERT_TRUE(tools::read_file(out, &dumped));
    EXPECT_EQ(file, written(parsed(two_rooms)));
    EXPECT_EQ(std::string(dumped.begin(), dumped.end()), tools::wld_text(parsed(two_rooms)));
    // A level that fails the checks writes no file and fails.
    ASSERT_TRUE(tools::write_file(txt, Bytes{'w', 'a', 'l', 'l', ' ', '0', ' ', '0', ' ', 'f', 'r', 'o', 'n', 't', ' ', '0'}));
    EXPECT_NE(std::system((tool + " build " + txt + " " + (dir / "c.wld").string() + " 2>/dev/null").c_str()), 0);
    EXPECT_FALSE(fs::exists(dir / "c.wld"));
    fs::remove_all(dir);
}

// Accepted shapes the engine must cope with: loops of linked points of any
// length, a point linked to itself, chains that end, zero-length walls, no records.
TEST(Wld, AcceptsLoopsChainsAndZeroLengthWalls) {
    Wld w = parsed(
        "point 0 0 link 1\npoint 1 0 link 2\npoint 1 1 link 0\n"  // loop of three
        "point 5 5 link 3\n"                                        // linked to itself
        "point 9 9 link 5\npoint 9 8\n"                             // chain that ends
        "region floor 0 ceil 64\n"
        "wall 0 0 front 0\nwall 1 1 front 0\n");
    EXPECT_EQ(formats::wld_wall_length(w.points[0], w.points[0]), 0);
    Bytes b = written(w);
    Wld back;
    std::string why;
    EXPECT_TRUE(formats::read_wld(b.data(), b.size(), &back, &why)) << why;
    EXPECT_TRUE(formats::read_wld(b.data(), b.size(), &back, &why) && back.points[3].link == 3);
    Bytes empty = written(Wld{});
    EXPECT_EQ(empty.size(), 24u + 68u);
    EXPECT_TRUE(formats::read_wld(empty.data(), empty.size(), &back, &why)) << why;
}

TEST(Wld, WallLengthsRoundUpFromTheRest) {
    struct Case {
        int dx, dy, length;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {1, 1, 2}, {3, 4, 5}, {2, 1, 3}, {6, 0, 6}, {7, 0, 7}, {256, 0, 256},
                 {100, 100, 141}, {4, 2, 5}, {23170, 23170, 32767}};
    for (const Case& c : cases) {
        formats::WldPoint a, b;
        b.x = c.dx;
        b.y = c.dy;
        EXPECT_EQ(formats::wld_wall_length(a, b), c.length) << c.dx << "," << c.dy;
    }
}

// Every broken level is refused, whether it comes as text, as a level in
// memory or as a file: no index, count or length from a file is followed unchecked.
TEST(Wld, RefusesBrokenLevels) {
    const std::string room = "point 0 0\npoint 64 0\npoint 64 64\nregion floor 0 ceil 64\nregion floor 0 ceil 64\n";
    const char* cases[] = {
        "point 0 0 link 3\npoint 1 1\n",                                  // link past the list
        "point 0 0 link 1\npoint 1 0 link 2\npoint 2 0 link 1\n",         // chain into a loop
        "point 0 0 link 1\npoint 1 0 link 1\n",                           // chain into a self loop
        "point 0 0 link 1\npoint 1 0 link 0\npoint 3 3 link 0\n",         // joins a loop from outside
        "point 40000 0\n",                                                // coordinate past 16 bits
        "point 0 -32769\n",                                               //
        "point -20000 0\npoint 20000 0\nregion floor 0 ceil 1\nwall 0 1 front 0\n",  // wall too long
        "region floor 0 ceil 64 below 1\n",                               // region past the list
        "region floor 0 ceil 64 above 5\n",                               //
        "wall 0 3 front 0\n",                                             // point past the list
        "wall -1 1 front 0\n",                                            //
        "wall 0 1 front 2\n",                                             // region past the list
        "wall 0 1 front -1\n",                                            // no front
        "wall 0 1 front 0 back 2\n",                                      // back past the list
        "wall 0 1 front 1 back 1 two-sided\n",                            // portal back to itself
    };
    for (const char* c : cases) {
        std::string text = (c[0] == 'w' ? room : "") + c;
        Wld w;
        std::string why;
        EXPECT_FALSE(tools::parse_wld_text(text, &w, &why)) << c;
        EXPECT_FALSE(why.empty()) << c;
    }
    // The same faults in a file: build a good one, then break it in place.
    Wld good = parsed(room + "wall 0 1 front 0 back 1\npoint 5 5 link 3\n");
    Bytes base = written(good);
    const std::size_t counts = 16, pts = 24, regs = pts + 4 * 16, walls = regs + 2 * 36;
    struct Poke {
        std::size_t at;
        int bytes;
        std::int32_t v;
    } pokes[] = {
        {0, 1, 'W'},      {7, 1, 2},        {8, 4, -1},       {8, 4, 0x7FFFFFF0}, {8, 4, 1000},
        {counts, 2, -1},  {counts, 2, 99},  {counts + 4, 2, 300}, {counts + 6, 2, 1001}, {counts + 6, 2, -2},
        {pts + 3 * 16 + 14, 2, 4}, {pts + 14, 2, 3}, {pts + 4, 4, 1 << 20},
        {regs + 8, 2, 2}, {regs + 10, 2, 0x7FFF},
        {walls + 4, 2, 4}, {walls + 6, 2, -5}, {walls + 8, 2, 2}, {walls + 8, 2, -1}, {walls + 10, 2, 0},
        {walls + 10, 2, 2},
    };
    for (const Poke& k : pokes) {
        Bytes b = base;
        if (k.bytes == 1) b[k.at] = static_cast<std::uint8_t>(k.v);
        if (k.bytes == 2) p16(b, k.at, k.v);
        if (k.bytes == 4) p32(b, k.at, k.v);
        Wld w;
        std::string why;
        EXPECT_FALSE(formats::read_wld(b.data(), b.size(), &w, &why)) << "offset " << k.at << " value " << k.v;
        EXPECT_TRUE(w.points.empty() && w.walls.empty()) << "a refused file leaves no level";
    }
    // Every truncation of a good file is refused; bytes after the general record are ignored.
    for (std::size_t n = 0; n < base.size(); n++) {
        Wld w;
        std::string why;
        EXPECT_FALSE(formats::read_wld(base.data(), n, &w, &why)) << "length " << n;
    }
    Bytes longer = base;
    longer.resize(base.size() + 10, 0xAB);
    Wld w;
    std::string why;
    EXPECT_TRUE(formats::read_wld(longer.data(), longer.size(), &w, &why)) << why;
    // The writer refuses what the reader would.
    Wld bad = good;
    bad.walls[0].back = 0;
    Bytes out;
    EXPECT_FALSE(formats::write_wld(bad, &out, &why));
    bad = good;
    bad.general.name = std::string(24, 'x');
    EXPECT_FALSE(formats::write_wld(bad, &out, &why));
    bad = good;
    bad.flags.resize(1001);
    EXPECT_FALSE(formats::write_wld(bad, &out, &why));
}

TEST(Wld, TextErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* line;
    } cases[] = {
        {"point 0\n", "line 1:"},
        {"point 0 0\npoint 0 0 colour 3\n", "line 2:"},
        {"\n\nregion floor 0\n", "line 3:"},
        {"region floor 0 ceil 70000\n", "line 1:"},
        {"wall 0 1 back 0\n", "line 1:"},
        {"name \"unclosed\n", "line 1:"},
        {"name \"a name far longer than allowed\"\n", "line 1:"},
        {"sky 1 2\n", "line 1:"},
        {"flag 1 2\n", "line 1:"},
        {"lengths 1 2 x\n", "line 1:"},
        {"door 1 2\n", "line 1:"},
        {"point 0x 0\n", "line 1:"},
        {"point --1 0\n", "line 1:"},
    };
    for (const Case& c : cases) {
        Wld w;
        std::string why;
        EXPECT_FALSE(tools::parse_wld_text(c.text, &w, &why)) << c.text;
        EXPECT_EQ(why.rfind(c.line, 0), 0u) << c.text << " -> " << why;
    }
}

}  // namespace
