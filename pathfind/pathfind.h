// Path finding over an obstacle graphic: a route search from the calling
// process to a point, thinned into waypoints by line-of-sight tests, and the
// two simpler questions "is the straight line clear" and "is this cell free".
//
// Every pixel of the obstacle graphic is one cell (0 free, anything else
// blocked) standing for a tile x tile square of the process's coordinates.
#pragma once
#include <cstdint>

namespace kemdx::pathfind {

inline constexpr int max_side = 254;            // cells per map side
inline constexpr int row_len = 254;             // node index = cx + cy * row_len, whatever the width
inline constexpr int nodes = row_len * max_side;  // 64516
inline constexpr int max_tile = 256;
inline constexpr std::uint16_t end_of_list = 0xFFFF;
// Routes whose cells cost more than this from the start are thinned with look-ahead.
inline constexpr std::uint32_t near_cost = 112;
// Open-list buckets: one per key. Estimates stay below 317 and, when the list is
// ordered by cost, the keys waiting at any moment span 15 values only, so keys
// taken modulo 512 never collide.
inline constexpr int buckets = 512;

// The obstacle map as the search sees it: cell (cx, cy) is pixels[cy * an + cx].
// The pixels are the graphic's own bytes, not a copy.
struct Map {
    int an = 0, al = 0;
    std::uint8_t* pixels = nullptr;
};

struct Pathfind {
    // Search arrays, allocated on the first search that needs them and kept.
    // Costs are 32-bit: a winding route on a full-size map can cost far more than
    // 65535, and the walk back to the start relies on costs never wrapping.
    std::uint32_t* distancias = nullptr;  // cost from the start, 0 = not reached, start = 1
    std::uint16_t* distancias2 = nullptr; // estimate to the destination (mode 0)
    std::uint16_t* siguientes = nullptr;  // open-list links, end_of_list at the end
    bool find_status = false;             // the three arrays exist
    int allocations = 0;                  // times the arrays were allocated (1 after the first search)

    // Open list: the nodes waiting, lowest key first and, among equal keys, the
    // newest first. Kept as one stack per key (linked through siguientes), which
    // hands out nodes in exactly that order without walking a sorted list.
    std::uint16_t bucket[buckets] = {};
    std::uint64_t filled[buckets / 64] = {};  // bit set: that bucket holds nodes
    std::uint32_t low_key = 0;                // no waiting key is below this (cost order)

    // Search state.
    Map map;
    int tile = 1;
    int c = 0, cx = 0, cy = 0;  // node being expanded and its cell
    int ax = 0, ay = 0;         // start cell
    int bx = 0, by = 0, b = 0;  // destination cell and node
    bool fin = false;           // destination reached
    int modo = 0;               // 0: ordered by estimate; other: by cost
    std::uint8_t cas_inicial = 0;  // the start cell's byte before the search
    bool choque_linea = false;     // the last line test met a blocked cell

    // Test hook: when set, the next allocation of the arrays fails once.
    bool fail_next_allocation = false;
};

extern Pathfind pf;

// Frees the search arrays and clears the state.
void reset();

// The search behind path_find once its arguments have passed the checks: a
// route on `map` (sides 1..254) with cells of `tile` (1..256) units from the
// point (px, py) to (tx, ty). Writes at most size / 2 waypoints as (x, y) pairs
// to out[0 .. size-1] and returns their number; 0 when a point is outside the
// map, there is no route or the array is too small. Raises error 100 (result 0)
// when the arrays can't be had.
std::int32_t find(int mode, const Map& map, int tile, std::int32_t px, std::int32_t py,
                  std::int32_t tx, std::int32_t ty, std::int32_t* out, std::int32_t size);

// True when no point of the line from (x0, y0) to (x1, y1) but its first stands
// on a blocked cell (when the line runs toward lower major coordinate, the
// first point is tested too). Both ends must lie inside the map.
bool puede_ir(const Map& map, int tile, int x0, int y0, int x1, int y1);

// path_line and path_free once the graphic is found: 1 or 0.
std::int32_t line_clear(const Map& map, int tile, std::int32_t px, std::int32_t py,
                        std::int32_t tx, std::int32_t ty);
std::int32_t cell_free(const Map& map, int tile, std::int32_t tx, std::int32_t ty);

// Runtime functions (path finding); runtime/bindings.cpp puts them in the function table.
void fn_path_find();
void fn_path_line();
void fn_path_free();

}  // namespace kemdx::pathfind
