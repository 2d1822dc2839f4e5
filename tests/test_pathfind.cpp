// Path finding: the search, the thinning into waypoints, the line test, the
// blocked-destination move, and the three runtime functions as programs call them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "vm/stop.h"
#include "pathfind/pathfind.h"
#include "runtime/startup.h"
#include "tests/harness.h"
#include "vm/vm.h"

namespace pf = kemdx::pathfind;
using kemdx::test::run;

namespace {

using Points = std::vector<std::pair<int, int>>;

// An obstacle map drawn as text: '#' blocked, '.' free.
struct Grid {
    int an = 0, al = 0;
    std::vector<std::uint8_t> px;
    Grid(int w, int h, std::uint8_t v = 0) : an(w), al(h), px(static_cast<size_t>(w) * h, v) {}
    Grid(std::initializer_list<const char*> rows) {
        for (const char* r : rows) {
            an = static_cast<int>(std::string(r).size());
            for (int i = 0; i < an; i++) px.push_back(r[i] == '#' ? 1 : 0);
            al++;
        }
    }
    std::uint8_t& at(int x, int y) { return px[static_cast<size_t>(y) * an + x]; }
    pf::Map map() { return {an, al, px.data()}; }
};

struct Route {
    int n = 0;
    Points points;
};

Route find(Grid& g, int tile, int px, int py, int tx, int ty, int size = 1024, int mode = 0) {
    std::vector<std::int32_t> out(static_cast<size_t>(std::max(size, 1)), -7);
    Route r;
    r.n = pf::find(mode, g.map(), tile, px, py, tx, ty, out.data(), size);
    for (int i = 0; i < r.n; i++) r.points.emplace_back(out[2 * i], out[2 * i + 1]);
    return r;
}

class Pathfind : public ::testing::Test {
  protected:
    void SetUp() override { pf::reset(); }
    void TearDown() override { pf::reset(); }
};

// The line test exactly as the walk is described: unit steps along the major
// axis with the integer error term, every point but the first tested, and a
// line running toward lower major coordinate walked from its far end with that
// end tested first.
bool reference_line(const Grid& g, int t, int x0, int y0, int x1, int y1) {
    auto blocked = [&](int x, int y) { return g.px[static_cast<size_t>(y / t) * g.an + x / t] != 0; };
    if (x0 == x1 && y0 == y1) return true;
    const bool xm = std::abs(x1 - x0) >= std::abs(y1 - y0);
    if (xm ? x1 < x0 : y1 < y0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        if (blocked(x0, y0)) return false;
    }
    int& major = xm ? x0 : y0;
    int& minor = xm ? y0 : x0;
    const int big = xm ? x1 - x0 : y1 - y0;
    const int small_diff = xm ? y1 - y0 : x1 - x0;
    const int small = std::abs(small_diff), s = small_diff < 0 ? -1 : 1;
    int err = 2 * small - big;
    for (int i = 0; i < big; i++) {
        if (err > 0) {
            minor += s;
            err += 2 * (small - big);
        } else {
            err += 2 * small;
        }
        major++;
        if (blocked(x0, y0)) return false;
    }
    return true;
}

// The plain form of the search: one open list sorted by key (estimate in
// mode 0, cost otherwise), each node inserted after the node being expanded
// and before the first whose key is greater or equal. Returns the costs.
std::vector<std::uint32_t> reference_costs(Grid g, int mode, int ax, int ay, int bx, int by, bool* found) {
    constexpr int R = pf::row_len;
    constexpr int end = 0xFFFF;
    std::vector<std::uint32_t> dist(pf::nodes, 0), est(pf::nodes, 0);
    std::vector<int> next(pf::nodes, end);
    g.at(ax, ay) = 0;
    const int b = bx + by * R;
    int c = ax + ay * R;
    dist[c] = 1;
    bool fin = false;
    auto key = [&](int n) { return mode == 0 ? est[n] : dist[n]; };
    auto add = [&](int n, std::uint32_t k) {
        dist[n] = dist[c] + k;
        const int dx = std::abs(n % R - bx), dy = std::abs(n / R - by);
        est[n] = static_cast<std::uint32_t>(std::max(dx, dy) + std::min(dx, dy) / 4);
        int p = c;
        while (next[p] != end && key(next[p]) < key(n)) p = next[p];
        next[n] = next[p];
        next[p] = n;
        if (n == b) fin = true;
    };
    auto open = [&](int x, int y) { return x >= 0 && y >= 0 && x < g.an && y < g.al && g.at(x, y) == 0; };
    for (;;) {
        const int x = c % R, y = c / R;
        const bool l = open(x - 1, y), r = open(x + 1, y), u = open(x, y - 1), d = open(x, y + 1);
        if (l && !dist[c - 1]) add(c - 1, 10);
        if (r && !dist[c + 1]) add(c + 1, 10);
        if (u && !dist[c - R]) add(c - R, 10);
        if (d && !dist[c + R]) add(c + R, 10);
        if (u && l && open(x - 1, y - 1) && !dist[c - R - 1]) add(c - R - 1, 14);
        if (d && l && open(x - 1, y + 1) && !dist[c + R - 1]) add(c + R - 1, 14);
        if (u && r && open(x + 1, y - 1) && !dist[c - R + 1]) add(c - R + 1, 14);
        if (d && r && open(x + 1, y + 1) && !dist[c + R + 1]) add(c + R + 1, 14);
        if (fin) break;
        c = next[c];
        if (c == end) break;
    }
    *found = fin;
    return dist;
}

Grid random_grid(std::mt19937& rng, int w, int h, int percent) {
    Grid g(w, h);
    for (auto& v : g.px) v = static_cast<int>(rng() % 100) < percent ? static_cast<std::uint8_t>(1 + rng() % 255) : 0;
    return g;
}

// ---------------------------------------------------------------------------
// Line test

TEST_F(Pathfind, LineMatchesUnitWalkOnRandomMaps) {
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 3000; trial++) {
        const int w = 1 + rng() % 30, h = 1 + rng() % 20;
        const int tiles[] = {1, 2, 3, 7, 10, 16, 33, 256};
        const int t = tiles[rng() % 8];
        Grid g = random_grid(rng, w, h, 15);
        auto coord = [&](int side) { return static_cast<int>(rng() % (side * t)); };
        int x0 = coord(w), y0 = coord(h), x1 = coord(w), y1 = coord(h);
        switch (trial % 5) {  // also straight and exactly diagonal lines
            case 1: y1 = y0; break;
            case 2: x1 = x0; break;
            case 3: {
                int d = std::min(std::abs(x1 - x0), std::abs(y1 - y0));
                x1 = x0 + (x1 < x0 ? -d : d);
                y1 = y0 + (y1 < y0 ? -d : d);
                break;
            }
        }
        ASSERT_EQ(pf::puede_ir(g.map(), t, x0, y0, x1, y1), reference_line(g, t, x0, y0, x1, y1))
            << "tile " << t << " (" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ")";
        EXPECT_EQ(pf::pf.choque_linea, !reference_line(g, t, x0, y0, x1, y1));
    }
}

TEST_F(Pathfind, LineTestsItsFirstPointOnlyWhenRunningBackwards) {
    // Tile 10; the blocked cell is where each line starts, its first point on
    // the cell's edge so that every later point lies outside it.
    Grid row{"#.."};
    Grid col{"#", ".", "."};
    Grid sq{"...", "...", "#.."};
    struct Case {
        Grid* g;
        int x0, y0, x1, y1;
        bool clear;
    } cases[] = {
        {&row, 9, 5, 25, 5, true},    // x rises: the first point is not tested
        {&row, 25, 5, 9, 5, false},   // x falls: walked from (9,5), which is tested
        {&col, 5, 9, 5, 25, true},
        {&col, 5, 25, 5, 9, false},
        {&sq, 9, 20, 29, 0, true},    // |dx| = |dy|: x is the major axis and rises
        {&sq, 29, 0, 9, 20, false},   // same line the other way round
        {&row, 7, 3, 7, 3, true},     // identical points pass even on a blocked cell
    };
    for (const auto& c : cases)
        EXPECT_EQ(pf::puede_ir(c.g->map(), 10, c.x0, c.y0, c.x1, c.y1), c.clear)
            << "(" << c.x0 << "," << c.y0 << ")-(" << c.x1 << "," << c.y1 << ")";
}

TEST_F(Pathfind, LineAndFreeCellOutsideTheMap) {
    Grid g{"..", ".#"};  // tile 10: points 0..19 on each axis
    struct Case {
        int px, py, tx, ty, line, free;
    } cases[] = {
        {5, 5, 5, 15, 1, 1},
        {5, 5, 15, 15, 0, 0},  // blocked target cell
        {5, 5, -1, 5, 0, 0},   // negative target
        {5, 5, 20, 5, 0, 0},   // tx = tile * width
        {5, 5, 5, 20, 0, 0},   // ty = tile * height
        {-1, 5, 5, 15, 0, 1},  // process outside: no line, but the cell is still free
        {5, 20, 5, 15, 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pf::line_clear(g.map(), 10, c.px, c.py, c.tx, c.ty), c.line) << c.px << " " << c.tx;
        EXPECT_EQ(pf::cell_free(g.map(), 10, c.tx, c.ty), c.free) << c.tx << " " << c.ty;
    }
}

// ---------------------------------------------------------------------------
// Search

TEST_F(Pathfind, CostsMatchSortedOpenListOnRandomMaps) {
    std::mt19937 rng(777);
    for (int trial = 0; trial < 300; trial++) {
        const int w = 2 + rng() % 60, h = 2 + rng() % 40, t = 1 + rng() % 20;
        const int mode = trial % 3 == 0 ? 0 : (trial % 3 == 1 ? 1 : 5);
        Grid g = random_grid(rng, w, h, 30);
        const int ax = rng() % w, ay = rng() % h;
        int bx = rng() % w, by = rng() % h;
        g.at(bx, by) = 0;
        if (ax == bx && ay == by) continue;
        bool found = false;
        auto expected = reference_costs(g, mode, ax, ay, bx, by, &found);
        Route r = find(g, t, ax * t, ay * t, bx * t, by * t, 4096, mode);
        ASSERT_EQ(r.n > 0, found) << "trial " << trial;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                ASSERT_EQ(pf::pf.distancias[x + y * pf::row_len], expected[x + y * pf::row_len])
                    << "trial " << trial << " mode " << mode << " cell " << x << "," << y;
    }
}

TEST_F(Pathfind, DiagonalsNeverCutABlockedCorner) {
    // From (0,0) to (1,1): the diagonal step costs 14 only with both side cells free.
    struct Case {
        Grid g;
        std::uint32_t cost;  // of the destination; 0 = unreachable
    } cases[] = {
        {{"..", ".."}, 1 + 14},
        {{".#", ".."}, 1 + 20},
        {{"..", "#."}, 1 + 20},
        {{".#", "#."}, 0},
    };
    for (auto& c : cases) {
        Route r = find(c.g, 10, 5, 5, 15, 15);
        EXPECT_EQ(pf::pf.distancias[1 + pf::row_len], c.cost);
        EXPECT_EQ(r.n > 0, c.cost != 0);
    }
}

TEST_F(Pathfind, DestinationInTheStartCell) {
    Grid g{"....", "...."};
    Route r = find(g, 10, 12, 13, 18, 11);
    ASSERT_EQ(r.n, 1);
    EXPECT_EQ(r.points[0], std::make_pair(18, 11));
    EXPECT_EQ(find(g, 10, 12, 13, 18, 11, 1).n, 0);  // no room for one pair
    EXPECT_EQ(pf::pf.allocations, 0);                  // no search was needed
}

TEST_F(Pathfind, StraightCorridorGivesTheDestinationOnly) {
    // Short (single steps back) and long (8/4/2/1 look-ahead) corridors.
    for (int len : {5, 60, 254}) {
        Grid g(len, 3, 1);
        for (int x = 0; x < len; x++) g.at(x, 1) = 0;
        Route r = find(g, 10, 5, 15, len * 10 - 3, 12);
        ASSERT_EQ(r.n, 1) << len;
        EXPECT_EQ(r.points[0], std::make_pair(len * 10 - 3, 12));
    }
}

TEST_F(Pathfind, BlockedDestinationMovesToAFreeSide) {
    // 9 x 9 free map, destination cell (4,4) blocked, tile 10: its left edge
    // point is (39,45), top (45,39), right (50,45), bottom (45,50).
    struct Case {
        int sx, sy;                         // start cell
        std::vector<std::pair<int, int>> blocked;  // besides (4,4)
        int tx, ty;                         // expected destination point; -1 = no route
    } cases[] = {
        {0, 0, {}, 39, 45},                       // start up-left: left first
        {0, 8, {}, 39, 45},                       // down-left: left first
        {8, 0, {}, 50, 45},                       // up-right: right first
        {8, 8, {}, 50, 45},                       // down-right: right first
        {4, 0, {}, 50, 45},                       // same column counts as not left of it
        {0, 0, {{3, 4}}, 45, 39},                 // then up
        {0, 8, {{3, 4}}, 45, 50},                 // then down
        {8, 0, {{5, 4}}, 45, 39},                 // then up
        {8, 8, {{5, 4}}, 45, 50},                 // then down
        {0, 0, {{3, 4}, {4, 3}}, 50, 45},         // then right
        {0, 0, {{3, 4}, {4, 3}, {5, 4}}, 45, 50}, // then down
        {8, 8, {{5, 4}, {4, 5}, {3, 4}}, 45, 39}, // right, down, left, then up
        {0, 0, {{3, 4}, {4, 3}, {5, 4}, {4, 5}}, -1, -1},
        {3, 4, {}, 39, 45},                       // moved into the start cell: one waypoint
    };
    for (const auto& c : cases) {
        Grid g(9, 9);
        g.at(4, 4) = 1;
        for (auto [x, y] : c.blocked) g.at(x, y) = 1;
        Route r = find(g, 10, c.sx * 10 + 5, c.sy * 10 + 5, 44, 44);
        if (c.tx < 0) {
            EXPECT_EQ(r.n, 0);
            continue;
        }
        ASSERT_GE(r.n, 1) << c.sx << "," << c.sy;
        EXPECT_EQ(r.points.back(), std::make_pair(c.tx, c.ty)) << c.sx << "," << c.sy;
    }
    // At the map's edge the side outside the map is skipped: start above, right is outside.
    Grid g(9, 9);
    g.at(8, 4) = 1;
    Route r = find(g, 10, 85, 5, 85, 45);
    ASSERT_GE(r.n, 1);
    EXPECT_EQ(r.points.back(), std::make_pair(85, 39));
}

TEST_F(Pathfind, ArrayTooSmallForTheWaypoints) {
    // The corner (1,0) is blocked, so the route bends at (0,1): two waypoints.
    Grid g{".#", ".."};
    struct Case {
        int size, n;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 2}, {5, 2}};
    for (const auto& c : cases) {
        Route r = find(g, 10, 5, 5, 19, 10, c.size);
        EXPECT_EQ(r.n, c.n) << "size " << c.size;
        if (c.n) {
            EXPECT_EQ(r.points, (Points{{5, 15}, {19, 10}}));
        }
    }
}

// Worked by hand. Tile 10, start point (3,4) in cell (0,0), destination (115,45).
// The free cells form one corridor: row 0 right, down column 11, row 2 left,
// down column 0, row 4 right, so costs run 1, 11, ... 111 at (11,0), 131 at
// (11,2), 241 at (0,2), 261 at (0,4), 371 at (11,4), whichever the mode.
// Walking back from (11,4) (cost above 112, so 8 steps ahead, then 4, 2, 1):
//  - row 4 is seen from (115,45) up to (0,4); from (0,4) every cell ahead is
//    behind the wall of row 3: waypoint (5,45) at (0,4);
//  - from (5,45) only (0,2) is visible; from (0,2) row 2 hides behind row 3:
//    waypoint (5,25);
//  - row 2 is visible up to (11,2); the cells beyond it, (11,1) and on, lie
//    behind the wall of row 1: waypoint (115,25);
//  - from (115,25) (11,0) is straight up, visible; then (10,0) at cost 101 is
//    behind the wall cell (10,1): waypoint (115,5); row 0 is clear to the start,
//    and the line from (115,5) to the start point (3,4) stays in row 0.
TEST_F(Pathfind, HandWorkedMaze) {
    for (int mode : {0, 1}) {
        Grid g{
            "............",
            "###########.",
            "............",
            ".###########",
            "............",
        };
        Route r = find(g, 10, 3, 4, 115, 45, 64, mode);
        EXPECT_EQ(r.points, (Points{{115, 5}, {115, 25}, {5, 25}, {5, 45}, {115, 45}})) << "mode " << mode;
        EXPECT_EQ(pf::pf.distancias[11 + 4 * pf::row_len], 371u);
        EXPECT_EQ(find(g, 10, 3, 4, 115, 45, 9, mode).n, 0);  // room for four only
        EXPECT_EQ(find(g, 10, 3, 4, 115, 45, 10, mode).n, 5);
    }
}

// A serpentine over the whole 254 x 254 map: corridors on even rows, walls on
// odd rows with the gap alternately at the right and the left end. The route
// runs through about 32000 cells and costs about 323000, far past 16 bits; the
// waypoints are the two corner cells of every turn, then the destination.
TEST_F(Pathfind, LongWindingCorridorCostsPast16Bits) {
    Grid g(254, 254);
    for (int y = 1; y < 254; y += 2)
        for (int x = 0; x < 254; x++) g.at(x, y) = 1;
    for (int k = 0; 2 * k + 1 < 253; k++) g.at(k % 2 == 0 ? 253 : 0, 2 * k + 1) = 0;
    const int t = 4, c = t / 2;
    Points expected;
    for (int k = 0; k <= 125; k++) {
        const int gx = k % 2 == 0 ? 253 : 0;
        expected.emplace_back(gx * t + c, 2 * k * t + c);
        expected.emplace_back(gx * t + c, (2 * k + 2) * t + c);
    }
    expected.emplace_back(253 * t + c, 252 * t + c);
    for (int mode : {0, 1}) {
        Route r = find(g, t, c, c, 253 * t + c, 252 * t + c, 1024, mode);
        EXPECT_GT(pf::pf.distancias[253 + 252 * pf::row_len], 65535u);
        EXPECT_EQ(r.n, 253);
        EXPECT_EQ(r.points, expected) << "mode " << mode;
    }
}

TEST_F(Pathfind, StartCellIsFreeDuringTheSearchAndRestoredAfter) {
    struct Case {
        int tx, size, n;
    } cases[] = {
        {35, 16, 1},  // route found, from a start cell that is blocked
        {55, 16, 0},  // no route: the destination is walled in
        {35, 1, 0},   // route found but no room for it
    };
    for (const auto& c : cases) {
        Grid g{"....#.", "....#."};
        g.at(0, 0) = 9;  // the process stands on an obstacle
        EXPECT_EQ(find(g, 10, 5, 5, c.tx, 5, c.size).n, c.n) << c.tx;
        EXPECT_EQ(g.at(0, 0), 9);
    }
}

TEST_F(Pathfind, ArraysAllocatedOnceAndKept) {
    Grid g(254, 254);
    find(g, 1, 0, 0, 253, 253);
    ASSERT_TRUE(pf::pf.find_status);
    const auto* d = pf::pf.distancias;
    for (int mode : {0, 1}) find(g, 1, 200, 3, 3, 200, 64, mode);
    EXPECT_EQ(pf::pf.allocations, 1);
    EXPECT_EQ(pf::pf.distancias, d);
}

TEST_F(Pathfind, AllocationFailureRaises100AndTheNextCallRetries) {
    kemdx::vm::reset();
    Grid g(4, 4);
    pf::pf.fail_next_allocation = true;
    EXPECT_THROW(find(g, 1, 0, 0, 3, 3), kemdx::vm::PlayerExit);
    EXPECT_FALSE(pf::pf.find_status);
    EXPECT_EQ(find(g, 1, 0, 0, 3, 3).n, 1);
    EXPECT_EQ(pf::pf.allocations, 1);
}

// ---------------------------------------------------------------------------
// The runtime functions as programs call them

// A program that runs `prologue`, ignores error `ignored` (0: none), runs
// `call` (its pushes and the CALLF) and ends with the result + 40 as status.
std::string program(const std::string& prologue, const std::string& call, int ignored = 0) {
    std::string s = ".global buf[8]\nmain:\n    TYPE 1\n    PARAMS 0\n" + prologue;
    if (ignored) s += "    PUSH " + std::to_string(ignored) + "\n    CALLFDROP ignore_error\n";
    return s + call + "    ADDK 40\n    CALLF exit\n";
}

std::string push(std::initializer_list<std::string> args) {
    std::string s;
    for (const auto& a : args) s += "    PUSH " + a + "\n";
    return s;
}

TEST(PathfindCalls, ErrorsInTheirOrder) {
    const std::string huge = "2147483647";
    // The first map a program makes is graphic 1000 of file 0.
    const std::string wide = push({"255", "1", "0", "0", "0"}) + "    CALLFDROP new_map\n";
    const std::string tall = push({"1", "255", "0", "0", "0"}) + "    CALLFDROP new_map\n";
    struct Case {
        std::string prologue, call;
        int error;
        const char* name;
    } cases[] = {
        // path_find(mode, file, graph, tile, tx, ty, array, size)
        {"", push({"0", "0", "1", "1", "0", "0", huge, "2"}), 122, "path_find"},
        {"", push({"0", "0", "1", "0", "0", "0", "buf", "-1"}), 122, "path_find"},       // before the tile
        {"", push({"0", "99", "0", "0", "0", "0", "buf", "9999999"}), 122, "path_find"},  // range past mem
        {"", push({"0", "0", "1", "0", "0", "0", "buf", "8"}), 151, "path_find"},
        {"", push({"0", "64", "0", "257", "0", "0", "buf", "8"}), 151, "path_find"},    // before the file
        {"", push({"0", "64", "0", "1", "0", "0", "buf", "8"}), 109, "path_find"},      // before the code
        {"", push({"0", "-1", "1", "1", "0", "0", "buf", "8"}), 109, "path_find"},
        {"", push({"0", "0", "0", "1", "0", "0", "buf", "8"}), 110, "path_find"},
        {"", push({"0", "0", "2000", "1", "0", "0", "buf", "8"}), 110, "path_find"},
        {"", push({"0", "1", "1000", "1", "0", "0", "buf", "8"}), 110, "path_find"},
        {"", push({"0", "1", "1", "1", "0", "0", "buf", "8"}), 111, "path_find"},
        {"", push({"0", "0", "1999", "1", "0", "0", "buf", "8"}), 121, "path_find"},
        {wide, push({"0", "0", "1000", "1", "0", "0", "buf", "8"}), 152, "path_find"},
        {wide, push({"0", "0", "1000", "0", "0", "0", "buf", "8"}), 151, "path_find"},
        // path_line / path_free(file, graph, tile, tx, ty)
        {"", push({"0", "1", "0", "0", "0"}), 151, "path_line"},
        {"", push({"64", "1", "1", "0", "0"}), 109, "path_line"},
        {"", push({"0", "1000", "1", "0", "0"}), 121, "path_line"},
        {tall, push({"0", "1000", "1", "0", "0"}), 152, "path_line"},
        {"", push({"1", "1000", "1", "0", "0"}), 110, "path_free"},
        {"", push({"0", "5", "-3", "0", "0"}), 151, "path_free"},
        {wide, push({"0", "1000", "1", "0", "0"}), 152, "path_free"},
    };
    for (const auto& c : cases) {
        const std::string call = c.call + "    CALLF " + c.name + "\n";
        auto o = run(program(c.prologue, call));
        EXPECT_EQ(o.status, 26) << call;
        EXPECT_NE(o.err.find("error " + std::to_string(c.error) + " in " + c.name), std::string::npos)
            << call << o.err;
        // Ignored, the function returns 0.
        auto ignored = run(program(c.prologue, call, c.error));
        EXPECT_EQ(ignored.status, 40) << call << ignored.err;
    }
}

}  // namespace

namespace {

// Maps made by the program: 1000 all free (20 x 10), 1001 all blocked (4 x 4);
// tile 10, the process at (5,5).
TEST(PathfindCalls, ResultsReachTheProgram) {
    const std::string call_find = push({"0", "0", "1000", "10", "195", "95", "buf", "8"});
    auto o = run(R"(
.global r[8]
.global buf[8]
main:
    TYPE 1
    PARAMS 0
    PUSHLOCALADDR x
    PUSH 5
    ASSIGNDROP
    PUSHLOCALADDR y
    PUSH 5
    ASSIGNDROP
    PUSH4 20, 10, 0, 0
    PUSH 0
    CALLFDROP new_map
    PUSH4 4, 4, 0, 0
    PUSH 7
    CALLFDROP new_map
    PUSH r
)" + call_find + R"(    CALLF path_find
    ASSIGNDROP
    PUSH r+1
    PUSH4 0, 1000, 10, 195
    PUSH 95
    CALLF path_line
    ASSIGNDROP
    PUSH r+2
    PUSH4 0, 1000, 10, 195
    PUSH 95
    CALLF path_free
    ASSIGNDROP
    PUSH r+3
    PUSH4 0, 1000, 10, 200
    PUSH 95
    CALLF path_free
    ASSIGNDROP
    PUSH r+4
    PUSH4 0, 0, 1001, 10
    PUSH4 35, 35, buf+2, 6
    CALLF path_find
    ASSIGNDROP
    PUSH r+5
    PUSH4 0, 1001, 10, 35
    PUSH 35
    CALLF path_free
    ASSIGNDROP
    PUSH 0
    CALLF exit
)");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.word("r", 0), 1);  // one waypoint, the destination
    EXPECT_EQ(o.word("buf", 0), 195);
    EXPECT_EQ(o.word("buf", 1), 95);
    EXPECT_EQ(o.word("r", 1), 1);
    EXPECT_EQ(o.word("r", 2), 1);
    EXPECT_EQ(o.word("r", 3), 0);  // outside the map
    EXPECT_EQ(o.word("r", 4), 0);  // blocked destination with no free side
    EXPECT_EQ(o.word("r", 5), 0);
    EXPECT_EQ(o.word("buf", 2), 0);  // nothing written
}

}  // namespace
