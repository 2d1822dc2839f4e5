// The player's window on the host: clock, input, joystick, video output.
// Declarations only use plain types; the SDL code stays in platform/*.cpp.
#pragma once
#include <cstdint>

namespace kemdx::platform {

struct Platform {
    bool fast = false;            // KEMDX_FAST: virtual clock, no waiting, no splash
    std::int64_t max_frames = 0;  // KEMDX_MAX_FRAMES: end after this many frames (0 = no limit)
    std::uint64_t virtual_ms = 0; // the clock in fast mode
    bool sdl_started = false;
    void* kemjoy = nullptr;       // joystick 0 when it has a hat
    // Input state read by the player and the key functions.
    std::uint8_t key[128] = {};   // held keys by PC scan code
    std::int32_t alt_x = 0;       // window closed or Alt+X pressed
    std::int32_t vga_an = 320, vga_al = 200;  // screen size of the current mode
    std::int32_t mouse_x = 0, mouse_y = 0;    // host pointer position last seen
};

extern Platform plat;

// Reads the environment options and starts the host library (no window yet).
void init();
// Milliseconds since start; the virtual clock in fast mode.
std::uint32_t ticks();
// Sleeps ms milliseconds; in fast mode moves the virtual clock on instead.
void delay(std::uint32_t ms);
// Counts joysticks and opens joystick 0; returns 1 when one exists (joy_present).
int open_joystick();

void kbd_init();
void kbd_reset();
// Polls pending input events into the key table (frame start, splash).
void tecla();
// Leaves full-screen mode (before any stop).
void rvmode();
// Binds the runtime functions implemented by the platform layer.
void bind_functions();

// --- video, used by the frame cycle ---
void svmode();                                  // opens or resizes the window
void restore(bool partial);                     // background back over the frame
void volcado();                                 // shows the whole frame
void volcado_parcial(int x, int y, int w, int h);  // registers a drawn rectangle
// The frame's palette step: moves a running fade one step (or applies a pending
// palette change) and uploads it. Returns 1 while a fade is moving (`fading`).
int palette_step();
// Fades to black at once, without drawing frames (normal end).
void fade_out_now();
void set_mouse_if_moved();                      // program moved mouse.x/y: warp the host pointer
void readmouse();                               // host pointer into the mouse block
void end_of_run();                              // last frame dump and recording at exit

}  // namespace kemdx::platform
