// Scroll windows: one or two planes over maps, wrapping or clamped per axis,
// moved by the program or by a camera process, with incremental view updates,
// the run table of the foreground, and the processes that live in a window.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "library/library.h"
#include "platform/platform.h"
#include "render2d/internal.h"
#include "render2d/scroll.h"
#include "vm/functions.h"
#include "vm/vm.h"

namespace kemdx::render2d {

namespace L = mm::loc;
using i64 = std::int64_t;
using vm::args;
using vm::result;

// Every scroll and mode-7 window, plus the sine and cosine tables, lives in this one object. The
// runtime functions below change it, and draw_scroll reads it each frame.
Windows win;

namespace {

// Words of a window's record in the program's `scroll` block.
namespace SW {
// Offsets inside one window's record. mover_scroll reads camera, ratio, speed and the two regions.
// write_record writes x0..y1 back so the program sees the clamped positions.
inline constexpr int z = 0, camera = 1, ratio = 2, speed = 3, region1 = 4, region2 = 5, x0 = 6, y0 = 7, x1 = 8,
                     y1 = 9, words = 10;
}

// Window n's record starts SW::words ints after mm::scroll. For example, window 2 starts at
// mm::scroll + 20.
std::int32_t* record(int n) { return &vm::vm.mem[mm::scroll + SW::words * n]; }

// Saturates rather than wraps. For example, 3000000000 becomes INT32_MAX.
std::int32_t sat32(i64 v) { return static_cast<std::int32_t>(std::clamp<i64>(v, INT32_MIN, INT32_MAX)); }

// c reduced into 0 .. size - 1, -1 being size - 1.
std::int32_t wrapped(i64 c, std::int32_t size) {
    // Nonnegative coordinates take the plain remainder, because C++ % would give a negative result
    // for a negative c. size must be positive.
    if (c >= 0) return static_cast<std::int32_t>(c % size);
    // For size 5: c = -1 gives 4 - 0 = 4, and c = -6 gives 4 - (5 % 5) = 4, the same as -6 mod 5.
    return static_cast<std::int32_t>((size - 1) - ((-c - 1) % size));
}

// A position on an axis that does not repeat stays inside the map.
i64 clamp_axis(i64 p, bool repeats, std::int32_t map_size, std::int32_t window) {
    // A repeating axis is only kept within int32, because any coordinate is reduced into the map
    // when pixels are fetched.
    if (repeats) return std::clamp<i64>(p, INT32_MIN, INT32_MAX);
    if (p < 0) return 0;
    if (p + window < map_size) return p;
    // p is held in 0 .. map_size - window. For map 320 and window 200, p = 150 gives 120.
    // bind_plane and check_plane force the repeat bit when the map is smaller than the window, so
    // this never goes negative for a bound plane.
    return map_size - window;
}

// Plane p owns wrap bits 2p (x) and 2p+1 (y). The background's x repeat is therefore bit 2.
bool wraps_x(const ScrollWindow& s, int p) { return (s.wrap >> (2 * p)) & 1; }
bool wraps_y(const ScrollWindow& s, int p) { return (s.wrap >> (2 * p + 1)) & 1; }

// Every buffer row is 2 * an bytes, so row phys begins at phys * 2 * an.
std::uint8_t* buf_row(ScrollWindow& s, ScrollPlane& pl, std::int32_t phys) {
    return pl.buf.data() + static_cast<std::size_t>(phys) * 2 * static_cast<std::size_t>(s.an);
}
std::int32_t phys_row(const ScrollWindow& s, const ScrollPlane& pl, std::int32_t r) {
    // Both oy and r are below al, so one subtraction completes the modulo. For al = 4, oy = 3, r =
    // 2: 5 - 4 = 1.
    std::int32_t p = pl.oy + r;
    return p >= s.al ? p - s.al : p;
}

// Only the four positions are written. The program's camera, ratio, speed and region words are
// left untouched.
void write_record(int n) {
    std::int32_t* rec = record(n);
    const ScrollWindow& s = win.scroll[n];
    rec[SW::x0] = s.plane[0].x;
    rec[SW::y0] = s.plane[0].y;
    rec[SW::x1] = s.plane[1].x;
    rec[SW::y1] = s.plane[1].y;
}

// n pixels of map row my from column mx on, going on at column 0 after the last.
void fetch_row(std::uint8_t* dst, const ScrollPlane& pl, std::int32_t mx, std::int32_t my, std::int32_t n) {
    // Precondition: 0 <= mx < map_an and 0 <= my < map_al. For map_an 10, mx 7, n 6, the loop
    // copies columns 7..9 and then 0..2.
    const std::uint8_t* row = pl.map + static_cast<std::size_t>(my) * pl.map_an;
    // A one-pixel-wide map repeats its single pixel across the whole view.
    if (pl.map_an == 1) {
        std::memset(dst, row[0], static_cast<std::size_t>(n));
        return;
    }
    while (n > 0) {
        const std::int32_t k = std::min(n, pl.map_an - mx);
        std::memcpy(dst, row + mx, static_cast<std::size_t>(k));
        dst += k;
        n -= k;
        mx = 0;
    }
}

// Writes a view row (an bytes) into buffer row `row` so that it starts at ox,
// keeping both copies of every column equal.
void store_view_row(std::uint8_t* row, const ScrollPlane& pl, std::int32_t an, std::int32_t mx, std::int32_t my) {
    // Slot j of a row has copies at bytes j and j + an. Fetching at ox fills the first copies of
    // slots ox..an-1 and the second copies of slots 0..ox-1.
    fetch_row(row + pl.ox, pl, mx, my, an);
    // Fills the missing copies. For an 4 and ox 1, the fetch writes bytes 1..4, this line copies
    // bytes 1..3 to 5..7, and the next line copies byte 4 to byte 0.
    std::memcpy(row + pl.ox + an, row + pl.ox, static_cast<std::size_t>(an - pl.ox));
    std::memcpy(row, row + an, static_cast<std::size_t>(pl.ox));
}

// --- the run table ---

void scan_row(const std::uint8_t* v, std::int32_t an, RunRow& r) {
    // k is the index of the run being measured. Its parity says which kind it holds, so each
    // change of kind closes a run. For pixels 0,5,5,0 this gives k 2 and lengths 1,2,1. For 5,0 it
    // gives 0,1,1: an empty leading transparent run.
    std::int32_t k = 0, len = 0;
    r.len[0] = 0;
    for (std::int32_t i = 0; i < an; i++) {
        if ((v[i] != 0) == static_cast<bool>(k & 1)) {
            len++;
        } else {
            // Past run_slots - 1 only k keeps counting. The row is then marked for pixel-by-pixel
            // composition.
            if (k < run_slots) r.len[k] = len;
            k++;
            len = 1;
        }
    }
    if (k < run_slots) r.len[k] = len;
    r.k = k;
}

// The four edge updates decide from the pixels next to the edge whether a run
// ends or begins, so they hold for rows whose lengths are no longer stored
// (k >= run_slots); lengths are kept only while k < run_slots.

void push_right(RunRow& r, bool opaque) {
    // The last run has index k, so a pixel of the same kind extends it and a pixel of the other
    // kind opens run k + 1. For example, runs 1,2 (k 1) with a transparent pixel pushed become
    // 1,2,1.
    if (opaque == static_cast<bool>(r.k & 1)) {
        if (r.k < run_slots) r.len[r.k]++;
    } else {
        r.k++;
        if (r.k < run_slots) r.len[r.k] = 1;
    }
}

// `has_first`/`first` describe the row's first pixel before this one enters.
void push_left(RunRow& r, bool opaque, bool has_first, bool first) {
    // A transparent pixel always joins run 0, even when that run was empty.
    if (!opaque) {
        if (r.k < run_slots) r.len[0]++;
    } else if (!has_first) {
        // The row was empty, so it becomes an empty transparent run followed by a one-pixel opaque
        // run.
        r.k = 1;
        r.len[0] = 0;
        r.len[1] = 1;
    } else if (first) {
        if (r.k < run_slots) r.len[1]++;
    } else {
        // A new opaque pixel before a transparent run: an empty transparent run in front.
        if (r.k < run_slots) {
            // The shift drops the last two stored lengths. If they were in use, k now reaches
            // run_slots and they are no longer read.
            for (int j = run_slots - 1; j >= 2; j--) r.len[j] = r.len[j - 2];
            r.len[0] = 0;
            r.len[1] = 1;
        }
        r.k += 2;
    }
}

// `has_next`/`next` describe the pixel that becomes the row's first.
void pop_left(RunRow& r, bool opaque, bool has_next, bool next) {
    if (!opaque) {
        // The len[0] > 0 test keeps a leading run that is already empty from going negative.
        if (r.k < run_slots && r.len[0] > 0) r.len[0]--;
        return;
    }
    if (has_next && next) {  // the opaque run goes on
        if (r.k < run_slots) r.len[1]--;
        return;
    }
    // An opaque pixel leaving with nothing opaque after it means run 1 was a single pixel. With k
    // <= 1 that leaves no pixels at all.
    if (r.k <= 1) {
        r.k = 0;
        r.len[0] = 0;
        return;
    }
    // The empty transparent run and the opaque run it led go.
    if (r.k < run_slots)
        for (int j = 0; j + 2 < run_slots; j++) r.len[j] = r.len[j + 2];
    r.k -= 2;
}

// `has_prev`/`prev` describe the pixel that becomes the row's last.
void pop_right(RunRow& r, bool opaque, bool has_prev, bool prev) {
    // The last run loses the leaving pixel. If the pixel before it is of the other kind, that run
    // is now empty and is dropped by lowering k.
    if (r.k < run_slots) r.len[r.k]--;
    if (!has_prev) {
        // With no previous pixel the row had only this pixel, so it is reset to empty.
        r.k = 0;
        r.len[0] = 0;
    } else if (prev != opaque) {
        r.k--;
    }
}

// --- planes ---

void write_column(ScrollWindow& s, ScrollPlane& pl, std::int32_t slot, std::int32_t mx, bool right) {
    // Runs are tracked only for the foreground of a two-plane window, because only scroll_parallax
    // reads them.
    RunRow* runs = (&pl == &s.plane[0] && s.on == 2) ? s.runs.data() : nullptr;
    // View row 0 shows map row pl.y. my then advances with r, while phys_row finds where each view
    // row is stored.
    std::int32_t my = wrapped(pl.y, pl.map_al);
    const std::size_t an = static_cast<std::size_t>(s.an);
    for (std::int32_t r = 0; r < s.al; r++) {
        const std::int32_t phys = phys_row(s, pl, r);
        std::uint8_t* row = buf_row(s, pl, phys);
        const std::uint8_t leaving = row[slot];
        const std::uint8_t entering = pl.map[static_cast<std::size_t>(my) * pl.map_an + mx];
        // Both copies of the slot are written, so the view stays one contiguous run whatever ox
        // is.
        row[slot] = row[slot + an] = entering;
        if (++my == pl.map_al) my = 0;
        if (!runs) continue;
        RunRow& rr = runs[phys];
        const std::int32_t k0 = rr.k;
        // With an 1, the neighbour pixels read below would be the slot just written. `more` marks
        // them as absent.
        const bool more = s.an > 1;
        if (right) {
            // The view now starts just after slot; its first pixel is the old second.
            const std::uint8_t* v = row + slot + 1;
            // The pop comes before the push, so the row never holds more than an pixels.
            pop_left(rr, leaving != 0, more, v[0] != 0);
            const std::int32_t mid = rr.k;
            push_right(rr, entering != 0);
            // If k reached run_slots at any point, some lengths were dropped. Once k is back below
            // run_slots, the stored lengths are rebuilt by a full scan of the new view.
            if (std::max({k0, mid, rr.k}) >= run_slots && rr.k < run_slots) scan_row(v, s.an, rr);
        } else {
            // The view now starts at slot; its last pixel is the old second last.
            const std::uint8_t* v = row + slot;
            // slot held the old last column, one before the old ox. v[an-1] is the old second-last
            // pixel, and v[1 % an] is the old first pixel.
            pop_right(rr, leaving != 0, more, v[s.an - 1] != 0);
            const std::int32_t mid = rr.k;
            push_left(rr, entering != 0, more, v[1 % s.an] != 0);
            if (std::max({k0, mid, rr.k}) >= run_slots && rr.k < run_slots) scan_row(v, s.an, rr);
        }
    }
}

void step_right(ScrollWindow& s, ScrollPlane& pl) {
    // The slot of the old first column leaves the view. After ox advances it becomes the last
    // column and receives map column x + an - 1. For example, with an 4, ox 3 and x 10: slot 3 is
    // written, x becomes 11, ox becomes 0, and the column written is wrapped(14).
    const std::int32_t slot = pl.ox;
    pl.x++;
    pl.ox = slot + 1 == s.an ? 0 : slot + 1;
    write_column(s, pl, slot, wrapped(static_cast<i64>(pl.x) + s.an - 1, pl.map_an), true);
}

void step_left(ScrollWindow& s, ScrollPlane& pl) {
    // The slot just before ox becomes the first column and receives map column x.
    pl.x--;
    pl.ox = pl.ox == 0 ? s.an - 1 : pl.ox - 1;
    write_column(s, pl, pl.ox, wrapped(pl.x, pl.map_an), false);
}

void refill_row(ScrollWindow& s, ScrollPlane& pl, std::int32_t phys, i64 map_y) {
    std::uint8_t* row = buf_row(s, pl, phys);
    // The whole buffer row is rewritten from map row map_y, starting at the view's current x.
    store_view_row(row, pl, s.an, wrapped(pl.x, pl.map_an), wrapped(map_y, pl.map_al));
    // A fresh scan is needed because every pixel of the row changed.
    if (&pl == &s.plane[0] && s.on == 2) scan_row(row + pl.ox, s.an, s.runs[phys]);
}

void step_down(ScrollWindow& s, ScrollPlane& pl) {
    // The top buffer row leaves the view. Once oy advances it is the bottom view row, which shows
    // map row y + al - 1. For example, with al 3, oy 2 and y 5: row 2 is rewritten with map row 8.
    const std::int32_t phys = pl.oy;
    pl.y++;
    pl.oy = phys + 1 == s.al ? 0 : phys + 1;
    refill_row(s, pl, phys, static_cast<i64>(pl.y) + s.al - 1);
}

void step_up(ScrollWindow& s, ScrollPlane& pl) {
    // oy steps back so that buffer row becomes view row 0, which shows map row y.
    pl.y--;
    pl.oy = pl.oy == 0 ? s.al - 1 : pl.oy - 1;
    refill_row(s, pl, pl.oy, pl.y);
}

// Ties plane p to its graphic again when the program unloaded or replaced it:
// a graphic of that code (new pixels, maybe a new size) is read afresh; with
// none the plane keeps its last view and does not move.
void check_plane(int n, int p) {
    ScrollWindow& s = win.scroll[n];
    ScrollPlane& pl = s.plane[p];
    const library::Graphic g = library::find_graphic(pl.file, pl.code);
    // The same record, size and pixel pointer mean nothing changed, so the view is kept as it is.
    if (g.record == pl.record && g.width == pl.map_an && g.height == pl.map_al && g.pixels == pl.map) return;
    if (!g.record || g.width <= 0 || g.height <= 0 || !g.pixels) {
        // A null map makes set_scroll and move_scroll return early, so the plane stays frozen.
        pl.record = nullptr;
        pl.map = nullptr;
        return;
    }
    pl.record = g.record;
    pl.map = g.pixels;
    pl.map_an = g.width;
    pl.map_al = g.height;
    // The plane's two wrap bits return to what the program asked for. The forced bits are then set
    // again for the new map size.
    s.wrap = (s.wrap & ~(3 << (2 * p))) | (s.flags & (3 << (2 * p)));
    if (pl.map_an < s.an) s.wrap |= 1 << (2 * p);
    if (pl.map_al < s.al) s.wrap |= 2 << (2 * p);
    // The plane is redrawn at its old position, clamped against the new map size.
    set_scroll(n, p, pl.x, pl.y);
}

bool bind_plane(ScrollWindow& s, int p, const library::Graphic& g, std::int32_t file, std::int32_t code) {
    ScrollPlane& pl = s.plane[p];
    // Resets ox, oy and positions, and drops any earlier buffer.
    pl = ScrollPlane{};
    pl.file = file;
    pl.code = code;
    pl.record = g.record;
    pl.map = g.pixels;
    pl.map_an = g.width;
    pl.map_al = g.height;
    if (pl.map_an < s.an) s.wrap |= 1 << (2 * p);
    if (pl.map_al < s.al) s.wrap |= 2 << (2 * p);
    try {
        // The buffer holds al rows of 2 * an bytes. Only plane 0 gets a run table, one entry per
        // buffer row, whether or not the window ends up with two planes.
        pl.buf.assign(2 * static_cast<std::size_t>(s.an) * static_cast<std::size_t>(s.al), 0);
        if (p == 0) s.runs.assign(static_cast<std::size_t>(s.al), RunRow{});
    } catch (const std::bad_alloc&) {
        // An allocation failure is reported to the caller, which releases the window.
        return false;
    }
    return true;
}

// Control point 0 as two unsigned 16-bit values, or (0, 0) without points.
void start_position(const library::Graphic& g, i64* x, i64* y) {
    *x = *y = 0;
    // The cast to std::uint16_t keeps each coordinate in 0..65535.
    if (g.points > 0) {
        *x = static_cast<std::uint16_t>(g.point_x(0));
        *y = static_cast<std::uint16_t>(g.point_y(0));
    }
}

void release(ScrollWindow& s) {
    // on drops to 0 first, so the drawing and move functions treat the window as stopped.
    s.on = 0;
    for (ScrollPlane& pl : s.plane) pl = ScrollPlane{};
    // Swapping with an empty vector frees the table's storage, which clear() would keep.
    std::vector<RunRow>().swap(s.runs);
}

// The same test check_plane uses to decide that a graphic is gone.
bool usable(const library::Graphic& g) { return g.record && g.width > 0 && g.height > 0 && g.pixels; }

}  // namespace

// --- the internal operations ---

void set_scroll(int n, int p, i64 x, i64 y) {
    // This guard and the two below make a stopped window, a plane beyond s.on, or a plane whose
    // graphic is gone a no-op.
    if (n < 0 || n >= max_windows) return;
    ScrollWindow& s = win.scroll[n];
    if (p < 0 || p >= s.on) return;
    ScrollPlane& pl = s.plane[p];
    if (!pl.map) return;
    // With ox and oy at 0, buffer row r is view row r and each view starts at column 0. That is
    // why the scan below reads from `row` itself.
    pl.ox = pl.oy = 0;
    pl.x = sat32(clamp_axis(x, wraps_x(s, p), pl.map_an, s.an));
    pl.y = sat32(clamp_axis(y, wraps_y(s, p), pl.map_al, s.al));
    const std::int32_t mx = wrapped(pl.x, pl.map_an);
    std::int32_t my = wrapped(pl.y, pl.map_al);
    for (std::int32_t r = 0; r < s.al; r++) {
        std::uint8_t* row = buf_row(s, pl, r);
        store_view_row(row, pl, s.an, mx, my);
        if (p == 0 && s.on == 2) scan_row(row, s.an, s.runs[r]);
        if (++my == pl.map_al) my = 0;
    }
    write_record(n);
}

void move_scroll(int n, int p, i64 dx, i64 dy) {
    if (n < 0 || n >= max_windows) return;
    ScrollWindow& s = win.scroll[n];
    if (p < 0 || p >= s.on) return;
    ScrollPlane& pl = s.plane[p];
    if (!pl.map) return;
    // The target is clamped before the difference is taken, so a move that hits a map edge becomes
    // shorter.
    const i64 nx = clamp_axis(static_cast<i64>(pl.x) + dx, wraps_x(s, p), pl.map_an, s.an);
    const i64 ny = clamp_axis(static_cast<i64>(pl.y) + dy, wraps_y(s, p), pl.map_al, s.al);
    const i64 ddx = nx - pl.x, ddy = ny - pl.y;
    // Up to half the window per axis, the plane steps one column or row per pixel. A larger jump
    // redraws the whole view through set_scroll. With an 320, dx up to 160 is stepped. With an 1,
    // every move redraws.
    if (std::llabs(ddx) <= s.an / 2 && std::llabs(ddy) <= s.al / 2) {
        for (i64 i = 0; i < ddx; i++) step_right(s, pl);
        for (i64 i = 0; i > ddx; i--) step_left(s, pl);
        for (i64 i = 0; i < ddy; i++) step_down(s, pl);
        for (i64 i = 0; i > ddy; i--) step_up(s, pl);
        // write_record is called here because the step functions do not publish the new position.
        write_record(n);
    } else {
        set_scroll(n, p, nx, ny);
    }
}

void mover_scroll(int n, bool background) {
    if (n < 0 || n >= max_windows || win.scroll[n].on == 0) return;
    ScrollWindow& s = win.scroll[n];
    std::int32_t* rec = record(n);
    // The wanted positions are read before check_plane runs, because its set_scroll calls
    // write_record and overwrites these words.
    const std::int32_t want[4] = {rec[SW::x0], rec[SW::y0], rec[SW::x1], rec[SW::y1]};
    for (int p = 0; p < s.on; p++) check_plane(n, p);
    const std::int32_t camera = rec[SW::camera];
    if (camera == 0) {
        if (want[0] != s.plane[0].x || want[1] != s.plane[0].y)
            move_scroll(n, 0, static_cast<i64>(want[0]) - s.plane[0].x, static_cast<i64>(want[1]) - s.plane[0].y);
        if (background && s.on == 2 && (want[2] != s.plane[1].x || want[3] != s.plane[1].y))
            move_scroll(n, 1, static_cast<i64>(want[2]) - s.plane[1].x, static_cast<i64>(want[3]) - s.plane[1].y);
        // The clamped results are written back. A position beyond a map edge is therefore
        // corrected in the record.
        write_record(n);
        return;
    }
    if (!is_process(camera)) return;  // a camera that names no process: the window stays
    const std::int32_t* c = &vm::vm.mem[camera];
    i64 x = c[L::x], y = c[L::y];
    // The camera process's coordinates are divided by its resolution word when that word is
    // nonzero.
    if (c[L::resolution] != 0) {
        x /= c[L::resolution];
        y /= c[L::resolution];
    }
    const i64 x0 = s.plane[0].x, y0 = s.plane[0].y;
    // sx and sy are the camera's screen position: its view column plus the window's left edge.
    const i64 sx = x + s.x - x0, sy = y + s.y - y0;
    i64 dx, dy;
    const std::int32_t r1 = rec[SW::region1], r2 = rec[SW::region2];
    // The unsigned cast makes a negative index fail this test, so such a region word means that no
    // region is used.
    if (static_cast<std::uint32_t>(r1) < max_regions) {
        const Region& g = ren.region[r1];
        // Outside region1 the view moves by the overshoot, bringing the camera back to the edge.
        // For a region with x0 100, x1 200 and sx 230, dx = 230 - 199 = 31.
        dx = sx < g.x0 ? sx - g.x0 : sx >= g.x1 ? sx - (static_cast<i64>(g.x1) - 1) : 0;
        dy = sy < g.y0 ? sy - g.y0 : sy >= g.y1 ? sy - (static_cast<i64>(g.y1) - 1) : 0;
    } else {
        // Without region1 the camera is centred. For an 320, x 500 and x0 100, dx = 500 - 160 -
        // 100 = 240.
        dx = (x - s.an / 2) - x0;
        dy = (y - s.al / 2) - y0;
    }
    if (static_cast<std::uint32_t>(r2) < max_regions) {
        const Region& g = ren.region[r2];
        const i64 speed = rec[SW::speed];
        auto limit = [speed](i64 d) { return speed > 0 ? std::clamp(d, -speed, speed) : d; };
        // Outside region2 the overshoot is moved at once. Inside it, the region1 move is limited
        // to ±speed per call when speed is positive, so a dx of 31 with speed 8 becomes 8.
        dx = sx < g.x0 ? sx - g.x0 : sx >= g.x1 ? sx - (static_cast<i64>(g.x1) - 1) : limit(dx);
        dy = sy < g.y0 ? sy - g.y0 : sy >= g.y1 ? sy - (static_cast<i64>(g.y1) - 1) : limit(dy);
    }
    move_scroll(n, 0, dx, dy);
    const std::int32_t ratio = rec[SW::ratio];
    if (background && s.on == 2 && ratio != 0)
        move_scroll(n, 1, (s.plane[0].x - x0) * 100 / ratio, (s.plane[0].y - y0) * 100 / ratio);
    write_record(n);
}

// n is not checked here, so the caller must pass 0 <= n < max_windows. out needs an * al bytes.
void scroll_view(int n, int p, std::uint8_t* out) {
    ScrollWindow& s = win.scroll[n];
    if (p < 0 || p >= s.on) return;
    ScrollPlane& pl = s.plane[p];
    for (std::int32_t r = 0; r < s.al; r++)
        std::memcpy(out + static_cast<std::size_t>(r) * s.an, buf_row(s, pl, phys_row(s, pl, r)) + pl.ox,
                    static_cast<std::size_t>(s.an));
}

bool scroll_runs_consistent(int n) {
    ScrollWindow& s = win.scroll[n];
    if (s.on != 2) return true;
    ScrollPlane& pl = s.plane[0];
    for (std::int32_t phys = 0; phys < s.al; phys++) {
        RunRow fresh;
        scan_row(buf_row(s, pl, phys) + pl.ox, s.an, fresh);
        const RunRow& kept = s.runs[phys];
        // When k is at least run_slots only the counts are compared, because the lengths are not
        // kept.
        if (fresh.k != kept.k) return false;
        if (fresh.k < run_slots)
            for (std::int32_t j = 0; j <= fresh.k; j++)
                if (fresh.len[j] != kept.len[j]) return false;
    }
    return true;
}

// --- drawing ---

namespace {

// The window's rows and columns that lie on the screen.
struct Visible {
    std::int32_t c0, c1, r0, r1;
};
Visible visible(const ScrollWindow& s) {
    const i64 W = platform::plat.vga_an, H = platform::plat.vga_al;
    Visible v;
    // c0 and c1 are the window columns on screen. For s.x -10, an 100 and a screen width of 320,
    // c0 is 10 and c1 is 100.
    v.c0 = static_cast<std::int32_t>(std::clamp<i64>(-static_cast<i64>(s.x), 0, s.an));
    v.c1 = static_cast<std::int32_t>(std::clamp<i64>(W - s.x, 0, s.an));
    v.r0 = static_cast<std::int32_t>(std::clamp<i64>(-static_cast<i64>(s.y), 0, s.al));
    v.r1 = static_cast<std::int32_t>(std::clamp<i64>(H - s.y, 0, s.al));
    // A screen copy smaller than the screen size gives an empty column range, so nothing is
    // copied.
    if (platform::plat.copia.size() < static_cast<std::size_t>(W * std::max<i64>(H, 0))) v.c1 = v.c0;
    return v;
}

std::uint8_t* screen_at(const ScrollWindow& s, std::int32_t r) {
    // The address of the window's column 0 on screen, which may lie off screen. Callers add c0
    // before writing.
    return platform::plat.copia.data() + (static_cast<i64>(s.y) + r) * platform::plat.vga_an + s.x;
}

void draw_sprites(int n) {
    // pinta_sprites_scroll takes its window from ren.snum.
    ren.snum = n;
    pinta_sprites_scroll();
}

}  // namespace

void scroll_simple(int n) {
    // The window is moved before drawing, so each frame shows the position of this frame.
    mover_scroll(n, false);
    ScrollWindow& s = win.scroll[n];
    ScrollPlane& pl = s.plane[0];
    const Visible v = visible(s);
    if (v.c0 < v.c1 && !pl.buf.empty())
        for (std::int32_t r = v.r0; r < v.r1; r++)
            std::memcpy(screen_at(s, r) + v.c0, buf_row(s, pl, phys_row(s, pl, r)) + pl.ox + v.c0,
                        static_cast<std::size_t>(v.c1 - v.c0));
    draw_sprites(n);
}

void scroll_parallax(int n) {
    mover_scroll(n, true);
    ScrollWindow& s = win.scroll[n];
    ScrollPlane& f = s.plane[0];
    ScrollPlane& b = s.plane[1];
    const Visible v = visible(s);
    if (v.c0 < v.c1 && !f.buf.empty() && !b.buf.empty()) {
        for (std::int32_t r = v.r0; r < v.r1; r++) {
            const std::int32_t fphys = phys_row(s, f, r);
            const std::uint8_t* fr = buf_row(s, f, fphys) + f.ox;
            const std::uint8_t* br = buf_row(s, b, phys_row(s, b, r)) + b.ox;
            std::uint8_t* d = screen_at(s, r);
            // Runs are stored by buffer row, so they are looked up with fphys rather than the view
            // row.
            const RunRow& rr = s.runs[fphys];
            if (rr.k < run_slots) {
                std::int32_t pos = 0;
                // Even runs take the background pixels and odd runs the foreground pixels, each
                // clipped to c0..c1. Runs 3,2 draw columns 0..2 from the background and 3..4 from
                // the foreground. The walk stops once it passes c1.
                for (std::int32_t j = 0; j <= rr.k && pos < v.c1; j++) {
                    const std::int32_t len = rr.len[j];
                    const std::int32_t a = std::max(pos, v.c0), e = std::min(pos + len, v.c1);
                    if (a < e) std::memcpy(d + a, ((j & 1) ? fr : br) + a, static_cast<std::size_t>(e - a));
                    pos += len;
                }
            } else {
                // A row with too many runs is composed pixel by pixel, with a zero foreground
                // pixel showing the background.
                for (std::int32_t i = v.c0; i < v.c1; i++) d[i] = fr[i] ? fr[i] : br[i];
            }
        }
    }
    draw_sprites(n);
}

void draw_scroll(int n) {
    if (n < 0 || n >= max_windows) return;
    // on picks the drawer: 1 draws one plane, 2 composes both, and 0 draws nothing.
    if (win.scroll[n].on == 1) scroll_simple(n);
    else if (win.scroll[n].on == 2) scroll_parallax(n);
}

void pinta_sprites_scroll() {
    vm::Vm& v = vm::vm;
    std::int32_t* mem = v.mem;
    const std::int32_t saved_ide = v.ide, saved_id = v.id;
    const int n = ren.snum;
    // The painted marks from the previous window are cleared first, because each window runs its
    // own pass.
    for (std::int32_t p = v.id_start; p <= v.id_end; p += v.iloc_len) mem[p + L::painted] = 0;
    for (;;) {
        std::int32_t chosen = 0;
        for (std::int32_t p = v.id_start; p <= v.id_end; p += v.iloc_len) {
            const std::int32_t* b = &mem[p];
            const std::int32_t mask = b[L::window_mask];
            // A candidate must be alive or frozen, use coordinate type 1, be in this window's mask
            // (mask 0 means every window), and not yet be painted. The strict > picks the highest
            // z, and among equal z the first in block order.
            if ((b[L::status] == mm::st_alive || b[L::status] == mm::st_frozen) && b[L::coord_type] == 1 &&
                (mask == 0 || ((mask >> n) & 1)) && b[L::painted] == 0 && (!chosen || b[L::z] > mem[chosen + L::z]))
                chosen = p;
        }
        if (!chosen) break;
        v.id = chosen;
        // pinta_sprite draws the process that v.id names. Processes are therefore drawn in
        // decreasing z, and a lower z ends up on top.
        pinta_sprite();
        mem[chosen + L::painted] = 1;
    }
    // id and ide are restored, so the interpreter's current process is the same as before the
    // pass.
    v.id = saved_id;
    v.ide = saved_ide;
}

void kill_invisible() {
    vm::Vm& v = vm::vm;
    std::int32_t* mem = v.mem;
    if (!mem) return;
    for (std::int32_t p = v.id_start; p <= v.id_end; p += v.iloc_len) {
        std::int32_t* b = &mem[p];
        const std::int32_t coord = b[L::coord_type];
        if (b[L::status] == mm::st_free || b[L::status] == mm::st_killed || (coord != 1 && coord != 2)) continue;
        const std::int32_t mask = b[L::window_mask];
        bool shown = false;
        for (int n = 0; n < max_windows && !shown; n++) {
            // Coordinate type 1 is checked against scroll windows and type 2 against mode-7
            // windows.
            const bool on = coord == 1 ? win.scroll[n].on != 0 : win.m7[n].on != 0;
            shown = on && (mask == 0 || ((mask >> n) & 1));
        }
        // Marked as killed, removed at the next frame start: the process may be
        // the one running now, or one that waits for it.
        if (!shown) b[L::status] = mm::st_killed;
    }
}

void stop_scroll(int n) {
    if (n < 0 || n >= max_windows) return;
    ScrollWindow& s = win.scroll[n];
    if (s.on) {
        release(s);
        // The layer entry is cleared together with the window.
        layers.iscroll[n].active = 0;
        // Processes that no other running window shows are marked as killed.
        kill_invisible();
    }
    if (vm::vm.mem) {
        std::int32_t* rec = record(n);
        // The positions are zeroed even when the window was not running, as long as program memory
        // exists.
        rec[SW::x0] = rec[SW::y0] = rec[SW::x1] = rec[SW::y1] = 0;
    }
}

// --- runtime functions ---

void fn_start_scroll() {
    const std::int32_t* a = args(6);
    const std::int32_t n = a[0], file = a[1], graph = a[2], back = a[3], region = a[4], flags = a[5];
    result(6, 0);
    ren.snum = n;
    if (n < 0 || n >= max_windows) return vm::e(err::bad_scroll);
    ScrollWindow& s = win.scroll[n];
    // A window that is already running is released first, with its processes checked by
    // kill_invisible.
    stop_scroll(n);
    // wrap starts as the requested bits, and bind_plane may force more bits on.
    s.flags = s.wrap = flags;
    if (region < 0 || region >= max_regions) return vm::e(err::bad_region);
    const Region& rg = ren.region[region];
    const i64 an = static_cast<i64>(rg.x1) - rg.x0, al = static_cast<i64>(rg.y1) - rg.y0;
    if (an <= 0 || al <= 0 || an > platform::max_screen_side || al > platform::max_screen_side)
        return vm::e(err::bad_window_size);
    s.x = rg.x0;
    s.y = rg.y0;
    s.an = static_cast<std::int32_t>(an);
    s.al = static_cast<std::int32_t>(al);
    if (file < 0 || file >= library::max_files) return vm::e(err::bad_file);
    const std::int32_t max_grf = file == 0 ? library::file0_codes : library::file_codes;
    if (graph < 0 || graph >= max_grf || back < 0 || back >= max_grf) return vm::e(err::bad_code);
    if (!library::lib.g[file].grf) return vm::e(err::no_table);
    const library::Graphic g0 = graph ? library::find_graphic(file, graph) : library::Graphic{};
    const library::Graphic g1 = back ? library::find_graphic(file, back) : library::Graphic{};
    // Code 0 means no graphic. One usable graphic of the two is enough, and it becomes the only
    // plane.
    if (!usable(g0) && !usable(g1)) return vm::e(err::no_scroll_graphic);
    const bool two = usable(g0) && usable(g1);
    const library::Graphic& fg = usable(g0) ? g0 : g1;
    const std::int32_t fg_code = usable(g0) ? graph : back;

    if (!bind_plane(s, 0, fg, file, fg_code)) {
        release(s);
        return vm::e(err::no_memory);
    }
    i64 px, py;
    start_position(fg, &px, &py);
    // on is set to 2 while the foreground is drawn, so that set_scroll both accepts plane 0 and
    // fills the run table.
    s.on = two ? 2 : 1;
    set_scroll(n, 0, px, py);
    s.on = 0;
    if (two) {
        if (!bind_plane(s, 1, g1, file, back)) {
            release(s);
            return vm::e(err::no_memory);
        }
        start_position(g1, &px, &py);
        // set_scroll accepts plane 1 only when p < on.
        s.on = 2;
        set_scroll(n, 1, px, py);
    }
    s.on = two ? 2 : 1;
    write_record(n);
    // The layer entry copies the window's geometry, and its type is the number of planes.
    Window& w = layers.iscroll[n];
    w.active = 1;
    w.x = s.x;
    w.y = s.y;
    w.an = s.an;
    w.al = s.al;
    w.type = s.on;
}

void fn_stop_scroll() {
    const std::int32_t n = args(1)[0];
    // A bad window number is reported as an error, while the result is still given.
    if (n < 0 || n >= max_windows) vm::e(err::bad_scroll);
    else stop_scroll(n);
    result(1, n);
}

void fn_refresh_scroll() {
    const std::int32_t n = args(1)[0];
    if (n >= 0 && n < max_windows && win.scroll[n].on) {
        ren.snum = n;
        ScrollWindow& s = win.scroll[n];
        // Each graphic is looked up again and the plane is redrawn whole at its current position,
        // with clamping applied anew.
        for (int p = 0; p < s.on; p++) {
            check_plane(n, p);
            set_scroll(n, p, s.plane[p].x, s.plane[p].y);
        }
    }
    result(1, n);
}

void fn_move_scroll() {
    const std::int32_t n = args(1)[0];
    if (n < 0 || n >= max_windows) {
        vm::e(err::bad_scroll);
    } else if (win.scroll[n].on) {
        ren.snum = n;
        // Applies the move rule once now. The background plane moves only for a two-plane window.
        mover_scroll(n, win.scroll[n].on == 2);
    }
    result(1, n);
}

}  // namespace kemdx::render2d
