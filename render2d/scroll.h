// Scroll windows and mode-7 windows: their state, their runtime functions and
// the frame cycle's drawing of them.
//
// A scroll window keeps, for each plane, the window's view of its map in a
// ring buffer and moves it one column or row per pixel; a two-plane window
// also keeps, for every foreground row, the runs of transparent and opaque
// pixels, so the composition copies whole runs. A mode-7 window draws its map
// as a floor in perspective and the processes that stand on it.
#pragma once
#include <cstdint>
#include <vector>

#include "render2d/render2d.h"
#include "vm/errors.h"

namespace kemdx::render2d {

// Runs stored per foreground row; a row with more is composed pixel by pixel.
// 32 keeps an entry small while covering the rows that real level art has.
inline constexpr int run_slots = 32;
// Entries of the sine and cosine tables: 4096 steps to the full turn, plus
// index 4096 so that an angle of exactly one turn needs no reduction.
inline constexpr int trig_steps = 4096;
// Greatest |dx| + |dy| (sixteenths of a pixel) at which a floor process is drawn.
inline constexpr std::int32_t m7_far = 0xAF00;

// Runs of one foreground row, in view order: even indexes transparent, odd
// opaque, starting with a transparent run that may be empty. k is the index of
// the last run; it keeps counting past run_slots - 1, the lengths do not.
struct RunRow {
    std::int32_t k = 0;
    std::int32_t len[run_slots] = {};
};

// One plane: its map and the view of it. The buffer holds al rows of 2 * an
// bytes, each row twice over, so the view row starting at column ox is one
// contiguous run of an bytes; view row r is buffer row (oy + r) mod al.
struct ScrollPlane {
    std::vector<std::uint8_t> buf;
    std::int32_t ox = 0, oy = 0;
    std::int32_t file = 0, code = 0;         // the graphic, looked up again before use
    const std::uint8_t* record = nullptr;    // null: the graphic is gone; the view stays
    const std::uint8_t* map = nullptr;
    std::int32_t map_an = 0, map_al = 0;
    std::int32_t x = 0, y = 0;               // map pixel at the view's top-left corner
};

struct ScrollWindow {
    std::int32_t on = 0;                     // 0 stopped, 1 one plane, 2 two planes
    std::int32_t x = 0, y = 0, an = 0, al = 0;
    std::int32_t flags = 0;                  // wrap bits the program asked for
    std::int32_t wrap = 0;                   // bit 0/1 foreground x/y repeats, bit 2/3 background
    ScrollPlane plane[2];
    std::vector<RunRow> runs;                // by buffer row of the foreground
};

struct Mode7Window {
    std::int32_t on = 0;
    std::int32_t x = 0, y = 0, an = 0, al = 0;
    std::int32_t file = 0, floor_code = 0, ext_code = 0;  // ext_code 0: outside colour
};

struct Windows {
    ScrollWindow scroll[max_windows];
    Mode7Window m7[max_windows];
    std::int32_t seno[trig_steps + 1] = {};    // 8.24 fixed point
    std::int32_t coseno[trig_steps + 1] = {};
    // Depth and lateral offset of each process block for the sprite pass of a
    // mode-7 window (sixteenths of a pixel), kept apart from the blocks.
    std::vector<std::int32_t> depth, lateral;
};

extern Windows win;

// Stops every window and frees its buffers; builds the trigonometric tables.
void reset_windows();
void init_sin_cos();

// --- scroll windows (scroll.cpp) ---
void fn_start_scroll();
void fn_stop_scroll();
void fn_move_scroll();
void fn_refresh_scroll();
void stop_scroll(int n);                      // as the runtime function, without errors
// Redraws plane p of window n at (x, y) / moves it by (dx, dy), both with the
// clamping rule; moves of up to half the window fetch only what enters.
void set_scroll(int n, int p, std::int64_t x, std::int64_t y);
void move_scroll(int n, int p, std::int64_t dx, std::int64_t dy);
void mover_scroll(int n, bool background);    // program positions or the camera rule
void scroll_simple(int n);
void scroll_parallax(int n);
void pinta_sprites_scroll();                  // processes of window ren.snum
// Copies the view of plane p of window n (an x al bytes) into out.
void scroll_view(int n, int p, std::uint8_t* out);
// True when every run entry of window n equals a fresh scan of its row.
bool scroll_runs_consistent(int n);
// Marks as killed every process that no running window of its kind shows.
void kill_invisible();

// --- mode 7 (mode7.cpp) ---
void fn_start_mode7();
void fn_stop_mode7();
void stop_mode7(int n);
void pinta_modo7(int n, std::int32_t ex, std::int32_t h, std::int32_t ey, std::int32_t a);
void pinta_sprites_m7(int n, std::int32_t ex, std::int32_t ey, float view);

}  // namespace kemdx::render2d
