// Path finding: the route search, the thinning of the route into waypoints and
// the line-of-sight test, plus the three runtime functions that reach them.
#include "pathfind/pathfind.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "library/library.h"
#include "vm/functions.h"
#include "vm/vm.h"

namespace kemdx::pathfind {

Pathfind pf;

void reset() {
    std::free(pf.distancias);
    std::free(pf.distancias2);
    std::free(pf.siguientes);
    pf = Pathfind{};
}

namespace {

inline bool inside_point(const Map& m, int tile, std::int32_t x, std::int32_t y) {
    // tile * side is at most 256 * 254, far from overflow.
    return x >= 0 && y >= 0 && x < tile * m.an && y < tile * m.al;
}

inline std::uint8_t& cell(int x, int y) { return pf.map.pixels[y * pf.map.an + x]; }
inline int centre(int c) { return pf.tile * c + pf.tile / 2; }

bool allocate() {
    if (pf.find_status) return true;
    if (pf.fail_next_allocation) {
        pf.fail_next_allocation = false;
        return false;
    }
    auto* d = static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t) * nodes));
    auto* d2 = static_cast<std::uint16_t*>(std::malloc(sizeof(std::uint16_t) * nodes));
    auto* s = static_cast<std::uint16_t*>(std::malloc(sizeof(std::uint16_t) * nodes));
    if (!d || !d2 || !s) {
        std::free(d);
        std::free(d2);
        std::free(s);
        return false;
    }
    pf.distancias = d;
    pf.distancias2 = d2;
    pf.siguientes = s;
    pf.find_status = true;
    pf.allocations++;
    return true;
}

// --- open list ---

void open_clear() {
    std::fill(std::begin(pf.bucket), std::end(pf.bucket), end_of_list);
    std::fill(std::begin(pf.filled), std::end(pf.filled), 0);
}

void open_push(int n, std::uint32_t key) {
    int k = static_cast<int>(key & (buckets - 1));
    pf.siguientes[n] = pf.bucket[k];
    pf.bucket[k] = static_cast<std::uint16_t>(n);
    pf.filled[k >> 6] |= std::uint64_t{1} << (k & 63);
}

int open_take(int k) {
    int n = pf.bucket[k];
    pf.bucket[k] = pf.siguientes[n];
    if (pf.bucket[k] == end_of_list) pf.filled[k >> 6] &= ~(std::uint64_t{1} << (k & 63));
    return n;
}

// The node that heads the list: lowest key, newest among equal keys.
int open_pop() {
    if (pf.modo == 0) {
        for (int w = 0; w < buckets / 64; w++)
            if (pf.filled[w]) return open_take(w * 64 + __builtin_ctzll(pf.filled[w]));
        return end_of_list;
    }
    // By cost every waiting key lies within 14 of the last one taken.
    for (std::uint32_t key = pf.low_key; key <= pf.low_key + 14; key++) {
        int k = static_cast<int>(key & (buckets - 1));
        if (pf.bucket[k] != end_of_list) {
            pf.low_key = key;
            return open_take(k);
        }
    }
    return end_of_list;
}

// --- search ---

void add(int n, int ncx, int ncy, std::uint32_t step) {
    std::uint32_t cost = pf.distancias[pf.c] + step;
    pf.distancias[n] = cost;
    std::uint32_t key = cost;
    if (pf.modo == 0) {
        int dx = std::abs(ncx - pf.bx), dy = std::abs(ncy - pf.by);
        key = static_cast<std::uint32_t>(std::max(dx, dy) + std::min(dx, dy) / 4);
        pf.distancias2[n] = static_cast<std::uint16_t>(key);
    }
    open_push(n, key);
    if (n == pf.b) pf.fin = true;
}

// Opens the unreached free neighbours of c: the four sides, then the diagonals
// whose two side cells are both open (a route never cuts a blocked corner).
void expand() {
    const int an = pf.map.an, cx = pf.cx, cy = pf.cy, c = pf.c;
    const std::uint8_t* m = pf.map.pixels;
    const std::uint32_t* d = pf.distancias;
    const int i = cy * an + cx;
    const bool l = cx > 0 && m[i - 1] == 0;
    const bool r = cx < an - 1 && m[i + 1] == 0;
    const bool u = cy > 0 && m[i - an] == 0;
    const bool w = cy < pf.map.al - 1 && m[i + an] == 0;  // down
    if (l && !d[c - 1]) add(c - 1, cx - 1, cy, 10);
    if (r && !d[c + 1]) add(c + 1, cx + 1, cy, 10);
    if (u && !d[c - row_len]) add(c - row_len, cx, cy - 1, 10);
    if (w && !d[c + row_len]) add(c + row_len, cx, cy + 1, 10);
    if (u && l && m[i - an - 1] == 0 && !d[c - row_len - 1]) add(c - row_len - 1, cx - 1, cy - 1, 14);
    if (w && l && m[i + an - 1] == 0 && !d[c + row_len - 1]) add(c + row_len - 1, cx - 1, cy + 1, 14);
    if (u && r && m[i - an + 1] == 0 && !d[c - row_len + 1]) add(c - row_len + 1, cx + 1, cy - 1, 14);
    if (w && r && m[i + an + 1] == 0 && !d[c + row_len + 1]) add(c + row_len + 1, cx + 1, cy + 1, 14);
}

// Runs the search from (ax, ay) until the destination is reached (true) or the
// open list runs dry (false). The start cell must already be free.
bool search() {
    // Nodes of rows at or below al are never touched, so only the map's rows are cleared.
    std::memset(pf.distancias, 0, sizeof(std::uint32_t) * row_len * pf.map.al);
    open_clear();
    pf.c = pf.ax + pf.ay * row_len;
    pf.cx = pf.ax;
    pf.cy = pf.ay;
    pf.distancias[pf.c] = 1;
    pf.siguientes[pf.c] = end_of_list;
    pf.low_key = 1;
    pf.fin = false;
    for (;;) {
        expand();
        if (pf.fin) return true;
        int n = open_pop();
        if (n == end_of_list) return false;
        pf.c = n;
        pf.cx = n % row_len;
        pf.cy = n / row_len;
    }
}

// --- thinning into waypoints ---

// One step back toward the start: the reached neighbour of lowest cost (sides
// first, then diagonals whose two side cells are reached; a later one wins a
// tie). Costs fall strictly along every step; false if they would not.
bool step_back(int& x, int& y) {
    const int an = pf.map.an, al = pf.map.al;
    const std::uint32_t* d = pf.distancias;
    const int n = x + y * row_len;
    const bool l = x > 0 && d[n - 1];
    const bool r = x < an - 1 && d[n + 1];
    const bool u = y > 0 && d[n - row_len];
    const bool w = y < al - 1 && d[n + row_len];
    std::uint32_t best = 0xFFFFFFFFu;
    int nx = -1, ny = -1;
    auto consider = [&](bool ok, int cx, int cy) {
        if (!ok) return;
        std::uint32_t k = d[cx + cy * row_len];
        if (k && k <= best) {
            best = k;
            nx = cx;
            ny = cy;
        }
    };
    consider(l, x - 1, y);
    consider(r, x + 1, y);
    consider(u, x, y - 1);
    consider(w, x, y + 1);
    consider(u && l, x - 1, y - 1);
    consider(w && l, x - 1, y + 1);
    consider(u && r, x + 1, y - 1);
    consider(w && r, x + 1, y + 1);
    if (nx < 0 || best >= d[n]) return false;
    x = nx;
    y = ny;
    return true;
}

// Walks from the destination cell back to the start and keeps a waypoint only
// where the straight line from the previous waypoint stops being clear. Pairs
// are written from the end of the array's capacity backwards, then moved to
// the front. Returns their number, or 0 when they don't fit.
std::int32_t calcula_vertices(std::int32_t* out, int capacity, int sx, int sy, int dx, int dy) {
    if (capacity < 1) return 0;
    int written = 0;
    auto put = [&](int x, int y) {
        written++;
        out[2 * (capacity - written)] = x;
        out[2 * (capacity - written) + 1] = y;
    };
    put(dx, dy);
    int wx = dx, wy = dy;
    int x = pf.bx, y = pf.by;
    while (x != pf.ax || y != pf.ay) {
        const int px = x, py = y;
        bool clear = false;
        if (pf.distancias[x + y * row_len] <= near_cost) {
            if (!step_back(x, y)) return 0;
            clear = puede_ir(pf.map, pf.tile, wx, wy, centre(x), centre(y));
        } else {
            // A long way from the start: look 8 cells ahead and fall back to 4, 2, 1.
            // The look-ahead stops at the start cell.
            int ahx[9], ahy[9], k = 0;
            int hx = x, hy = y;
            while (k < 8 && (hx != pf.ax || hy != pf.ay)) {
                if (!step_back(hx, hy)) return 0;
                k++;
                ahx[k] = hx;
                ahy[k] = hy;
            }
            for (int j : {8, 4, 2, 1}) {
                if (j > k) continue;
                x = ahx[j];
                y = ahy[j];
                clear = puede_ir(pf.map, pf.tile, wx, wy, centre(x), centre(y));
                if (clear) break;
            }
        }
        if (!clear) {
            if (written == capacity) return 0;
            wx = centre(px);
            wy = centre(py);
            put(wx, wy);
        }
    }
    if (centre(pf.ax) != sx || centre(pf.ay) != sy) {
        if (!puede_ir(pf.map, pf.tile, wx, wy, sx, sy)) {
            if (written == capacity) return 0;
            put(centre(pf.ax), centre(pf.ay));
        }
    }
    std::memmove(out, out + 2 * (capacity - written), sizeof(std::int32_t) * 2 * written);
    return written;
}

// --- glue to the graphic table ---

// The obstacle graphic (file, graph), found by the same rule as every function
// that takes a graphic (errors 109, 110, 111, 121). Its pixels are used in place.
bool obstacle_map(std::int32_t file, std::int32_t graph, Map& m) {
    const library::Graphic gr = library::get_graphic(file, graph);
    if (!gr.record) return false;
    m = Map{gr.width, gr.height, gr.pixels};
    return true;
}

// Reads the calling process's position; false when it has none.
bool process_position(std::int32_t& x, std::int32_t& y) {
    if (!vm::valid_range(static_cast<std::int64_t>(vm::vm.id) + mm::loc::x, 2)) return false;
    x = vm::vm.mem[vm::vm.id + mm::loc::x];
    y = vm::vm.mem[vm::vm.id + mm::loc::y];
    return true;
}

// Checks shared by the three functions after their own first ones; fills m.
bool checked_map(std::int32_t file, std::int32_t graph, std::int32_t tile, Map& m) {
    if (tile < 1 || tile > max_tile) {
        vm::e(err::bad_tile);
        return false;
    }
    if (!obstacle_map(file, graph, m)) return false;
    if (m.an < 1 || m.an > max_side || m.al < 1 || m.al > max_side) {
        vm::e(err::bad_path_map);
        return false;
    }
    return true;
}

}  // namespace

// path_find(mode, file, graph, tile, tx, ty, array, size)
void fn_path_find() {
    const std::int32_t* a = vm::args(8);
    const std::int32_t mode = a[0], file = a[1], graph = a[2], tile = a[3], tx = a[4], ty = a[5];
    const std::int32_t array = a[6], size = a[7];
    std::int32_t r = 0;
    Map m;
    std::int32_t px = 0, py = 0;
    if (!vm::valid_range(array, size))
        vm::e(err::save_range);
    else if (checked_map(file, graph, tile, m) && process_position(px, py))
        r = find(mode, m, tile, px, py, tx, ty, vm::vm.mem + array, size);
    vm::result(8, r);
}

// path_line(file, graph, tile, tx, ty)
void fn_path_line() {
    const std::int32_t* a = vm::args(5);
    std::int32_t r = 0;
    Map m;
    std::int32_t px = 0, py = 0;
    if (checked_map(a[0], a[1], a[2], m) && process_position(px, py))
        r = line_clear(m, a[2], px, py, a[3], a[4]);
    vm::result(5, r);
}

// path_free(file, graph, tile, tx, ty)
void fn_path_free() {
    const std::int32_t* a = vm::args(5);
    std::int32_t r = 0;
    Map m;
    if (checked_map(a[0], a[1], a[2], m)) r = cell_free(m, a[2], a[3], a[4]);
    vm::result(5, r);
}

bool puede_ir(const Map& m, int tile, int x0, int y0, int x1, int y1) {
    pf.choque_linea = false;
    if (x0 == x1 && y0 == y1) return true;
    if (!inside_point(m, tile, x0, y0) || !inside_point(m, tile, x1, y1)) {
        pf.choque_linea = true;
        return false;
    }
    const bool xmajor = std::abs(x1 - x0) >= std::abs(y1 - y0);
    // The walk always runs toward increasing major coordinate; a line that runs
    // the other way is walked from its far end, and that end is tested too.
    const bool reversed = xmajor ? x1 < x0 : y1 < y0;
    if (reversed) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int a0 = xmajor ? x0 : y0, b0 = xmajor ? y0 : x0;
    const std::int64_t major = xmajor ? x1 - x0 : y1 - y0;
    const std::int64_t minor_diff = xmajor ? y1 - y0 : x1 - x0;
    const std::int64_t minor = std::abs(minor_diff);
    const int s = minor_diff < 0 ? -1 : 1;
    // Point i of the walk is (a0 + i, b0 + s * k(i)). Stepping with the error term
    // 2*minor - major (move the minor coordinate while it is positive) gives
    // k(i) = ceil((2*minor*i - major) / (2*major)) = floor(N(i) / (2*major)) with
    // N(i) = 2*minor*i + major - 1. That lets the walk go a cell at a time: the
    // points over one cell of the major axis move at most one unit each along
    // the minor axis, so they touch every cell between the first one's and the
    // last one's, and those two are found from k at the cell's two ends.
    const std::int64_t two_major = 2 * major;
    struct Track {
        std::int64_t k, rem;  // N(i) = k * 2 * major + rem
    };
    auto track_at = [&](std::int64_t i) {
        const std::int64_t n = 2 * minor * i + major - 1;
        return Track{n / two_major, n % two_major};
    };
    // Moving i forward by a fixed d adds 2*minor*d to N: a whole part and a rest.
    const std::int64_t q1 = 2 * minor / two_major, r1 = 2 * minor % two_major;
    const std::int64_t qt = 2 * minor * (tile - 1) / two_major, rt = 2 * minor * (tile - 1) % two_major;
    auto advance = [&](Track& t, std::int64_t q, std::int64_t r) {
        t.k += q;
        t.rem += r;
        if (t.rem >= two_major) {
            t.rem -= two_major;
            t.k++;
        }
    };
    // b / tile without a division: exact for b < 2^16 and tile <= 256.
    const std::uint64_t inv = ((std::uint64_t{1} << 32) + tile - 1) / tile;
    auto cell_of = [&](std::int64_t k) {
        return static_cast<int>((static_cast<std::uint64_t>(b0 + s * k) * inv) >> 32);
    };
    // Cells along the major axis are step_major bytes apart, along the minor step_minor.
    const int step_major = xmajor ? 1 : m.an, step_minor = xmajor ? m.an : 1;
    const std::uint8_t* px = m.pixels;
    std::int64_t i = reversed ? 0 : 1;
    int ca = (a0 + static_cast<int>(i)) / tile;

    if (minor == 0) {  // along a row or a column: one run of cells
        const std::uint8_t* p = px + (b0 / tile) * step_minor;
        const int ce = (a0 + static_cast<int>(major)) / tile;
        for (; ca <= ce; ca++)
            if (p[ca * step_major]) {
                pf.choque_linea = true;
                return false;
            }
        return true;
    }

    auto clear_span = [&](int ca, std::int64_t kf, std::int64_t kl) {
        int r0 = cell_of(kf), r1 = cell_of(kl);
        if (r0 > r1) std::swap(r0, r1);
        const std::uint8_t* p = px + ca * step_major;
        for (int r = r0; r <= r1; r++)
            if (p[r * step_minor]) return false;
        return true;
    };

    std::int64_t last = std::min<std::int64_t>(major, static_cast<std::int64_t>(ca + 1) * tile - 1 - a0);
    Track t = track_at(last);
    bool clear = clear_span(ca, track_at(i).k, last == major ? minor : t.k);
    while (clear && last < major) {
        advance(t, q1, r1);  // first point of the next cell
        const std::int64_t kf = t.k;
        if (last + tile >= major) {
            last = major;  // k(major) is minor: no need to track it
        } else {
            last += tile;
            advance(t, qt, rt);
        }
        ca++;
        clear = clear_span(ca, kf, last == major ? minor : t.k);
    }
    pf.choque_linea = !clear;
    return clear;
}

std::int32_t find(int mode, const Map& map, int tile, std::int32_t px, std::int32_t py, std::int32_t tx,
                  std::int32_t ty, std::int32_t* out, std::int32_t size) {
    if (!inside_point(map, tile, tx, ty) || !inside_point(map, tile, px, py)) return 0;
    pf.map = map;
    pf.tile = tile;
    pf.modo = mode;
    pf.ax = px / tile;
    pf.ay = py / tile;
    pf.bx = tx / tile;
    pf.by = ty / tile;

    if (cell(pf.bx, pf.by) != 0) {
        // Blocked destination: use a free side neighbour instead, trying first
        // the sides that face the start, and aim at the middle of the shared edge.
        enum { left, up, right, down };
        static constexpr int order[4][4] = {
            {left, up, right, down},  // start left of and above the destination
            {left, down, up, right},  // start left, not above
            {right, up, down, left},  // start not left, above
            {right, down, left, up},  // start not left, not above
        };
        static constexpr int step_x[4] = {-1, 0, 1, 0}, step_y[4] = {0, -1, 0, 1};
        const int which = (pf.ax < pf.bx ? 0 : 2) + (pf.ay < pf.by ? 0 : 1);
        bool moved = false;
        for (int dir : order[which]) {
            const int nx = pf.bx + step_x[dir], ny = pf.by + step_y[dir];
            if (nx < 0 || ny < 0 || nx >= map.an || ny >= map.al || cell(nx, ny) != 0) continue;
            switch (dir) {
                case left: tx = tile * pf.bx - 1, ty = tile * pf.by + tile / 2; break;
                case up: tx = tile * pf.bx + tile / 2, ty = tile * pf.by - 1; break;
                case right: tx = tile * (pf.bx + 1), ty = tile * pf.by + tile / 2; break;
                default: tx = tile * pf.bx + tile / 2, ty = tile * (pf.by + 1); break;
            }
            pf.bx = nx;
            pf.by = ny;
            moved = true;
            break;
        }
        if (!moved) return 0;
    }

    if (pf.ax == pf.bx && pf.ay == pf.by) {
        if (size < 2) return 0;
        out[0] = tx;
        out[1] = ty;
        return 1;
    }

    if (!allocate()) {
        vm::e(err::no_memory);
        return 0;
    }
    pf.b = pf.bx + pf.by * row_len;
    // The process stands on its start cell, so the search treats it as free;
    // its byte goes back before returning.
    pf.cas_inicial = cell(pf.ax, pf.ay);
    cell(pf.ax, pf.ay) = 0;
    std::int32_t n = search() ? calcula_vertices(out, size / 2, px, py, tx, ty) : 0;
    cell(pf.ax, pf.ay) = pf.cas_inicial;
    return n;
}

std::int32_t line_clear(const Map& map, int tile, std::int32_t px, std::int32_t py, std::int32_t tx,
                        std::int32_t ty) {
    if (!inside_point(map, tile, tx, ty) || !inside_point(map, tile, px, py)) return 0;
    return puede_ir(map, tile, px, py, tx, ty) ? 1 : 0;
}

std::int32_t cell_free(const Map& map, int tile, std::int32_t tx, std::int32_t ty) {
    if (!inside_point(map, tile, tx, ty)) return 0;
    return map.pixels[(ty / tile) * map.an + tx / tile] == 0 ? 1 : 0;
}

}  // namespace kemdx::pathfind
