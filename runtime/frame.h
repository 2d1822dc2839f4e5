// One frame: input, removals, timers, the frame rate and pacing; the
// processes; then the picture in depth order, the palette step and the dump.
#pragma once
#include <cstdint>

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

}  // namespace kemdx::runtime
