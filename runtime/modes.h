// Screen modes, frame rate and the input functions a program calls.
#pragma once

namespace kemdx::runtime {

// Publishes the offered modes in the video_modes block of mem.
void detectar_vesa();
// Changes the screen to w x h and closes the windows laid out for the old one;
// false (nothing changed) for a size that cannot be a screen.
bool change_mode(int w, int h);
// Sets the frame rate (clamped to 4..100) and the frames that may be skipped (0..10).
int set_fps_values(int fps, int max_skip);

// Runtime functions; runtime/bindings.cpp puts them in the function table.
void fn_set_mode();
void fn_set_fps();
void fn_key();
void fn_get_joy_button();
void fn_get_joy_position();

}  // namespace kemdx::runtime
