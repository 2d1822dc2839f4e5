// One frame: input, removals, timers, the frame rate and pacing; the
// processes; then the picture in depth order, the palette step and the dump.
#pragma once
#include <cstdint>
#include <vector>

namespace kemdx::runtime {

// Hundredths of a second since start (the frame clock; virtual in fast mode).
std::int32_t get_reloj();
// One whole frame (or one step of the start-up splash).
void mainloop();
// Polls input, removes killed processes, advances timers, paces the frame.
void frame_start();
// Restores the background, runs the mode-8 world, draws every layer
// farthest first, steps the palette and shows the picture.
void frame_end();

// For tests and measurements: the frame end's drawing loop can pick each
// process by a scan of every block instead of the order it sorts once per
// frame (the same order), and record each item it draws: a process as its
// block, the other layers as the codes below.
struct DrawCheck {
    bool reference_scan = false;
    std::vector<std::int32_t>* order = nullptr;
};
extern DrawCheck draw_check;
inline constexpr std::int32_t draw_item_texts = -1;
inline constexpr std::int32_t draw_item_drawings = -2;
inline constexpr std::int32_t draw_item_pointer = -3;
inline constexpr std::int32_t draw_item_mode7 = -100;   // minus the window number
inline constexpr std::int32_t draw_item_scroll = -200;  // minus the window number

}  // namespace kemdx::runtime
