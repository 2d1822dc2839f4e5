// The player's window on the host: clock, input, joystick, video output, the
// palette with its fades, the transparency table and the image writers.
// Declarations only use plain types; the SDL code stays in platform/*.cpp.
//
// Two states live here. `plat` is everything a run starts from scratch (the
// screen buffers, palette, spans, keys, mouse); tests reset it between runs.
// `host` holds the SDL objects (window, renderer, texture) that outlive a run
// so a reset never leaks them: svmode reuses the window it finds there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace kemdx::platform {

inline constexpr int max_screen_side = 4096;  // widest / tallest mode set_mode accepts
inline constexpr int ghost_bytes = 66048;     // transparency table plus the rows before it
inline constexpr const char* caption = "KEMDX 3.01";

// One dirty span of a screen row: [x, x + w); w == 0 means empty.
struct Span {
    std::int32_t x = 0, w = 0;
};

// Words of the program's memory that input writes and the hot keys read. The
// runtime points them at the program's own words when a program starts; until
// then they point at a scratch block, so the window works without a program.
inline std::int32_t input_scratch[9] = {};
struct InputWords {
    std::int32_t* shift_state = &input_scratch[0];
    std::int32_t* scan_code = &input_scratch[1];
    std::int32_t* ascii = &input_scratch[2];
    std::int32_t* mouse_x = &input_scratch[3];
    std::int32_t* mouse_y = &input_scratch[4];
    std::int32_t* mouse_left = &input_scratch[5];
    std::int32_t* mouse_middle = &input_scratch[6];
    std::int32_t* mouse_right = &input_scratch[7];
    std::int32_t* fps = &input_scratch[8];
};
struct Platform {
    bool fast = false;            // KEMDX_FAST: virtual clock, no waiting, no splash
    std::int64_t max_frames = 0;  // KEMDX_MAX_FRAMES: end after this many frames (0 = no limit)
    std::uint64_t virtual_ms = 0; // the clock in fast mode
    bool sdl_started = false;
    void* kemjoy = nullptr;       // joystick 0 (SDL_Joystick), or none
    void* kempad = nullptr;       // the same device seen as a game controller, or none

    // Keyboard and mouse as the program sees them.
    InputWords in;
    std::uint8_t key[128] = {};   // kbdFLAGS: held keys by PC scan code
    std::int32_t alt_x = 0;       // window closed, Alt+X, or the frame recording ran out
    std::int32_t mouse_x = 0, mouse_y = 0;  // _mouse_x/_mouse_y: pointer last read or set
    float m_x = 0, m_y = 0;       // pointer position last set by the player

    // Screen.
    std::int32_t vga_an = 320, vga_al = 200;  // size of the current mode
    std::int32_t vvga_an = 320, vvga_al = 200;
    std::vector<std::uint8_t> copia;   // the frame being composed, vga_an * vga_al
    std::vector<std::uint8_t> copia2;  // the background, vga_an * (vga_al + 1)
    bool background_changed = false;   // the background was painted: the next restore copies all of it
    std::vector<std::uint8_t> shown;   // the last frame handed to the window
    std::uint8_t shown_dac[768] = {};  // and the palette it was shown with
    bool shown_valid = false;
    std::vector<Span> scan;            // two spans per screen row: scan[2 * row + k]
    std::int32_t fsmode = 0;           // 1 = full screen wanted
    std::int32_t recording = 0, framecount = 0;
    bool record_failure_told = false;  // a recording that cannot write says so once

    // Palette and fades (levels 0..63).
    std::uint8_t paleta[768] = {};     // the program's colours
    std::uint8_t dac[768] = {};        // the colours shown, after the fade
    std::uint32_t pal32[256] = {};     // dac as the 32-bit pixels the window shows
    std::int32_t dacout_r = 0, dacout_g = 0, dacout_b = 0;              // fade targets
    std::int32_t now_dacout_r = 64, now_dacout_g = 64, now_dacout_b = 64;  // current amounts
    std::int32_t dacout_speed = 8;
    std::int32_t activar_paleta = 0;   // palette steps owed after in-place changes
    std::int32_t paleta_cargada = 0, adaptar_paleta = 0;
    std::int32_t color_oscuro = 0;     // darkest-colour cache, reset by every palette step
    std::int32_t fli_palette_update = 0;
    std::uint8_t last_c1 = 1;          // entry the colour search skips
    std::uint8_t find_col = 0;         // result of the last colour search

    // Transparency table: ghost() = ghost_inicial + 512, 256 x 256 entries.
    std::uint8_t ghost_inicial[ghost_bytes] = {};
    std::uint8_t dac4[768] = {};       // paleta with 8-bit levels
    std::int16_t cubo_head[512] = {};  // bucket lists of palette entries, -1 ends a list
    std::int16_t cubo_next[256] = {};

    // Start-up splash.
    std::int32_t splashtime = 0;       // ms left to show it; 0 = not showing
    std::uint32_t oldticks = 0;
};

// Where the picture lands inside the window's drawable area (pixels).
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Window options from the environment, read when the window opens.
struct VideoOptions {
    int scale = 0;         // KEMDX_SCALE: window size factor, 0 = largest that fits
    bool aspect = false;   // KEMDX_ASPECT: show 320x200 and 320x400 modes at 4:3
    bool vsync = true;     // KEMDX_VSYNC=0 turns it off
    bool fullscreen = false;  // KEMDX_FULLSCREEN: start in full screen
};

struct Host {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_Texture* splash = nullptr;  // the start-up picture while it is shown
    int tex_w = 0, tex_h = 0;
    bool vsync = false;    // the renderer presents with vsync
    VideoOptions opt;
    Rect dest;             // the game picture inside the drawable area
    float px_per_point_x = 1, px_per_point_y = 1;  // drawable pixels per window coordinate
    std::string start_dir;  // where the player started: dumps and recordings are relative to it
};

extern Platform plat;
extern Host host;

inline std::uint8_t* ghost() { return plat.ghost_inicial + 512; }

// --- host start-up, clock, joystick (system.cpp) ---
// The one rule for on/off settings: 1/0, on/off, yes/no, true/false in any
// case. 1 on, 0 off, -1 for anything else.
int on_off_value(const char* v);
// An on/off environment variable; unset, empty or unreadable gives `dflt`
// (the player refuses unreadable values before it starts).
bool env_flag(const char* name, bool dflt);
// Reads the environment options and starts the host library (no window yet).
void init();
// SIGTERM and SIGINT end the game at the next frame (see stop_signalled); a
// second one, or one unanswered for a second, ends the process at once.
void install_stop_signals();
// True once a termination signal arrived; asking answers it.
bool stop_signalled();
// Milliseconds since start; the virtual clock in fast mode.
std::uint32_t ticks();
// Sleeps ms milliseconds; in fast mode moves the virtual clock on instead.
void delay(std::uint32_t ms);
// Counts joysticks and opens joystick 0; returns 1 when one exists (joy_present).
int open_joystick();

// --- input (input.cpp) ---
void kbd_init();
void kbd_reset();
// PC scan code of an SDL scancode (0 for keys the player does not know).
int scan_code_of(int sdl_scancode);
// Drains the host's event queue into the key table, the mouse block and alt_x.
void tecla();
void readmouse();                 // tecla, then the pointer clamped into the screen
void set_mouse(int x, int y);     // moves the host pointer to game pixel (x, y)
void set_mouse_if_moved();        // program moved mouse.x/y: warp the host pointer
void check_mouse();

// --- window (video.cpp) ---
VideoOptions read_video_options();
bool splash_wanted();             // KEMDX_SPLASH (on unless turned off)
// The picture's place in a drawable area of out_w x out_h for a w x h mode.
Rect fit_picture(int out_w, int out_h, int w, int h, bool aspect);
// Window size for a w x h mode on a desktop whose usable area is desk_w x desk_h.
void window_size(int desk_w, int desk_h, int w, int h, const VideoOptions& o, int* ww, int* wh);
void update_layout();             // the picture's place after the window changed size
void svmode();                    // opens the window or resizes it to vga_an x vga_al
void rvmode();                    // leaves full screen
int toggle_fullscreen();          // 1 on success
void set_dac();                   // dac -> the window's colours
void show_again();                // the last frame again, with the colours as they are now
// Converts an 8-bit picture through pal to 32-bit pixels (dst_pitch in pixels).
void convert_frame(const std::uint8_t* src, int w, int h, const std::uint32_t* pal,
                   std::uint32_t* dst, int dst_pitch);
void volcadosdl(const std::uint8_t* buffer);  // shows buffer (vga_an x vga_al)
void volcado();                   // end of frame: hot keys, recording, show copia
// Window coordinates to game pixels (may fall outside the screen: callers clamp).
void window_to_game(int wx, int wy, int* gx, int* gy);
void game_to_window(int gx, int gy, int* wx, int* wy);

// --- screen buffers and spans (spans.cpp) ---
// Allocates both buffers at w x h, zeroed; false (buffers untouched) when memory is short.
bool alloc_screens(int w, int h);
void init_volcado();
void volcado_parcial(int x, int y, int w, int h);
void restore(bool partial);       // background back over the frame: spans, or everything

// --- palette (palette.cpp) ---
extern const std::uint8_t system_dac[768];
void reset_palette();             // start-up: all black, fade-in pending, uploaded
// Start-up: the built-in palette becomes the program's palette (tables, one step).
void start_palette();
void set_paleta();                // one fade step; dac from paleta
// The frame's palette step: moves a running fade one step (or applies a pending
// palette change) and uploads it. Returns 1 while a fade is moving (`fading`).
int palette_step();
// Synchronous fade to black (targets 64) at `speed`, no frames drawn.
void fade_to_black(int speed);
void fade_out_now();              // the normal end's fade
int find_color(int r, int g, int b);
int media(int a, int b);

// --- transparency table (ghost.cpp) ---
void init_ghost();
void crear_ghost();

// --- image files (images.cpp) ---
// PCX of w x h pixels with a 6-bit palette; 0 on success, 1 when it cannot be written.
int graba_PCX(const std::uint8_t* buffer, int w, int h, const char* file, const std::uint8_t* pal);
int graba_PCX(const std::uint8_t* buffer, int w, int h, const char* file);  // with paleta
int graba_MAP(const std::uint8_t* buffer, int w, int h, const char* file);
// Next free SNAP%04d.PCX (SNAP%04d.PNG with KEMDX_SCREENSHOT_FORMAT=png).
void snapshot(const std::uint8_t* buffer);
// Saves the frame as out%05d.bmp in the recording folder.
void record_frame(const std::uint8_t* buffer, int number);
std::string record_dir();
void end_of_run();                // KEMDX_DUMP: the last frame shown, as PCX

// --- video modes and frame rate (modes.cpp) ---
// Called by set_mode so the 2D renderer can drop its windows and reset region 0.
// Null members fall back to clearing the window flags the frame cycle reads.
// Changes the screen to w x h with a fade to black, and starts the fade back
// in; false (nothing changed) for a size that is not a screen. The windows and
// regions that depend on the size are the caller's (runtime::change_mode).
bool change_screen(int w, int h);
// True while the screen is not yet fully faded in.
inline bool fading_in() { return plat.now_dacout_r || plat.now_dacout_g || plat.now_dacout_b; }
// Joystick 0: button b pressed (0/1), axis 0..3 in -327..327 (0 without a joystick).
int joy_button(int b);
int joy_axis(int axis);

// --- start-up splash (splash.cpp) ---
void start_splash();              // first window: 5 s of splash from now
void show_splash();
// During the splash: polls input, keeps the picture up and returns true.
bool splash_wait();
// Draws our picture (320 x 200) and its palette.
void draw_splash(std::uint8_t* pixels, std::uint8_t* pal);

}  // namespace kemdx::platform
