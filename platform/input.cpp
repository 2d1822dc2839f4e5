// Keyboard, mouse and joystick: host events into the key table, the input
// words lent by the runtime (ascii, scan code, shift state, mouse block) and
// the pointer, plus the state of joystick 0.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace kemdx::platform {

namespace {

// Keys by physical position, so that a keyboard layout never moves them.
struct KeyCode {
    // SDL's position code for the key; the table lists each one once.
    SDL_Scancode sdl;
    // PC scan code, 1..88; several SDL keys share one, and a key that is not listed gets 0 through
    // KeyMap.
    std::uint8_t pc;
};

// Some host keys fold onto one PC code: Return and keypad Enter give 28, both Ctrl keys 29, both
// Alt keys 56, and slash, backslash and keypad divide 53. No key gives 43 or 76.
constexpr KeyCode key_table[] = {
    {SDL_SCANCODE_ESCAPE, 1}, {SDL_SCANCODE_1, 2}, {SDL_SCANCODE_2, 3}, {SDL_SCANCODE_3, 4},
    {SDL_SCANCODE_4, 5}, {SDL_SCANCODE_5, 6}, {SDL_SCANCODE_6, 7}, {SDL_SCANCODE_7, 8},
    {SDL_SCANCODE_8, 9}, {SDL_SCANCODE_9, 10}, {SDL_SCANCODE_0, 11}, {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 13}, {SDL_SCANCODE_BACKSPACE, 14}, {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16}, {SDL_SCANCODE_W, 17}, {SDL_SCANCODE_E, 18}, {SDL_SCANCODE_R, 19},
    {SDL_SCANCODE_T, 20}, {SDL_SCANCODE_Y, 21}, {SDL_SCANCODE_U, 22}, {SDL_SCANCODE_I, 23},
    {SDL_SCANCODE_O, 24}, {SDL_SCANCODE_P, 25}, {SDL_SCANCODE_LEFTBRACKET, 26},
    {SDL_SCANCODE_RIGHTBRACKET, 27}, {SDL_SCANCODE_RETURN, 28}, {SDL_SCANCODE_KP_ENTER, 28},
    {SDL_SCANCODE_RCTRL, 29}, {SDL_SCANCODE_LCTRL, 29}, {SDL_SCANCODE_A, 30}, {SDL_SCANCODE_S, 31},
    {SDL_SCANCODE_D, 32}, {SDL_SCANCODE_F, 33}, {SDL_SCANCODE_G, 34}, {SDL_SCANCODE_H, 35},
    {SDL_SCANCODE_J, 36}, {SDL_SCANCODE_K, 37}, {SDL_SCANCODE_L, 38}, {SDL_SCANCODE_SEMICOLON, 39},
    {SDL_SCANCODE_APOSTROPHE, 40}, {SDL_SCANCODE_GRAVE, 41}, {SDL_SCANCODE_LSHIFT, 42},
    {SDL_SCANCODE_Z, 44}, {SDL_SCANCODE_X, 45}, {SDL_SCANCODE_C, 46}, {SDL_SCANCODE_V, 47},
    {SDL_SCANCODE_B, 48}, {SDL_SCANCODE_N, 49}, {SDL_SCANCODE_M, 50}, {SDL_SCANCODE_COMMA, 51},
    {SDL_SCANCODE_PERIOD, 52}, {SDL_SCANCODE_SLASH, 53}, {SDL_SCANCODE_BACKSLASH, 53},
    {SDL_SCANCODE_KP_DIVIDE, 53}, {SDL_SCANCODE_RSHIFT, 54}, {SDL_SCANCODE_KP_MULTIPLY, 55},
    {SDL_SCANCODE_PRINTSCREEN, 55}, {SDL_SCANCODE_RALT, 56}, {SDL_SCANCODE_LALT, 56},
    {SDL_SCANCODE_SPACE, 57}, {SDL_SCANCODE_CAPSLOCK, 58}, {SDL_SCANCODE_F1, 59}, {SDL_SCANCODE_F2, 60},
    {SDL_SCANCODE_F3, 61}, {SDL_SCANCODE_F4, 62}, {SDL_SCANCODE_F5, 63}, {SDL_SCANCODE_F6, 64},
    {SDL_SCANCODE_F7, 65}, {SDL_SCANCODE_F8, 66}, {SDL_SCANCODE_F9, 67}, {SDL_SCANCODE_F10, 68},
    {SDL_SCANCODE_NUMLOCKCLEAR, 69}, {SDL_SCANCODE_SCROLLLOCK, 70}, {SDL_SCANCODE_HOME, 71},
    {SDL_SCANCODE_UP, 72}, {SDL_SCANCODE_PAGEUP, 73}, {SDL_SCANCODE_KP_MINUS, 74},
    {SDL_SCANCODE_LEFT, 75}, {SDL_SCANCODE_RIGHT, 77}, {SDL_SCANCODE_KP_PLUS, 78}, {SDL_SCANCODE_END, 79},
    {SDL_SCANCODE_DOWN, 80}, {SDL_SCANCODE_PAGEDOWN, 81}, {SDL_SCANCODE_INSERT, 82},
    {SDL_SCANCODE_DELETE, 83}, {SDL_SCANCODE_F11, 87}, {SDL_SCANCODE_F12, 88},
};

// sdl2key: PC scan code by SDL scancode, built once.
struct KeyMap {
    // Zero-initialised, so every SDL scancode missing from key_table maps to 0.
    std::uint8_t pc[SDL_NUM_SCANCODES] = {};
    constexpr KeyMap() {
        for (const KeyCode& k : key_table) pc[k.sdl] = k.pc;
    }
};
// Built at compile time, so it is ready before any code runs and needs no start-up call.
constexpr KeyMap sdl2key;

// Modifier bits of shift_state, as the PC keyboard status byte has them.
std::int32_t checkmod(Uint16 mod) {
    // Each flag is tested on its own, so both Ctrl keys set 4 and both Alt keys set 8. For
    // example, Left Shift with Caps Lock on gives 2 | 64 = 66.
    std::int32_t s = 0;
    if (mod & KMOD_CTRL) s |= 4;
    if (mod & KMOD_RSHIFT) s |= 1;
    if (mod & KMOD_LSHIFT) s |= 2;
    if (mod & KMOD_ALT) s |= 8;
    if (mod & KMOD_CAPS) s |= 64;
    if (mod & KMOD_NUM) s |= 32;
    return s;
}

// Bit for the key just pressed, added before SDL's modifier state is read. key_up rebuilds
// shift_state from checkmod, which never sets 128, so Insert's bit lasts only until the next key
// release.
std::int32_t modifier_bit(SDL_Scancode sc) {
    switch (sc) {
    case SDL_SCANCODE_INSERT: return 128;
    case SDL_SCANCODE_RSHIFT: return 1;
    case SDL_SCANCODE_LSHIFT: return 2;
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LCTRL: return 4;
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LALT: return 8;
    default: return 0;
    }
}

// The character a key stands for, as far as the key alone tells: control
// characters and letters (with Shift, Caps Lock and Control); anything else
// comes from the text input event that follows the key.
std::int32_t key_char(const SDL_Keysym& k) {
    // A keycode for a key with no character (arrows, F-keys) lies outside 1..127, so it falls to 0
    // below.
    SDL_Keycode s = k.sym;
    // Keypad Enter's keycode is not ASCII, so its carriage return is given here.
    if (k.scancode == SDL_SCANCODE_KP_ENTER) return 13;
    if (s <= 0 || s > 127) return 0;
    if (s >= 'a' && s <= 'z') {
        // Control turns a letter into 1..26, before Shift and Caps Lock are looked at: Ctrl+C
        // gives 'c' - 'a' + 1 = 3.
        if (k.mod & KMOD_CTRL) return s - 'a' + 1;
        // Shift and Caps Lock cancel each other: with Caps Lock on, Shift+A gives 'a'.
        bool upper = ((k.mod & KMOD_SHIFT) != 0) != ((k.mod & KMOD_CAPS) != 0);
        return upper ? s - 32 : s;
    }
    return s;
}

// shift_state is OR-ed, not replaced, so bits from earlier presses stay until the next key_up.
void key_down(const SDL_KeyboardEvent& ev) {
    SDL_Scancode sc = ev.keysym.scancode;
    *plat.in.shift_state |= modifier_bit(sc);
    // Unknown keys give code 0, so they all mark key[0].
    int code = scan_code_of(sc);
    *plat.in.scan_code = code;
    *plat.in.shift_state |= checkmod(ev.keysym.mod);
    *plat.in.ascii = key_char(ev.keysym);
    // Codes never exceed 88, so the index stays inside the 128-entry table.
    plat.key[code] = 1;
}

void key_up(const SDL_KeyboardEvent& ev) {
    *plat.in.shift_state = checkmod(ev.keysym.mod);
    plat.key[scan_code_of(ev.keysym.scancode)] = 0;
}

// The game position may fall outside the screen; readmouse clamps it.
void mouse_motion(int wx, int wy) {
    int gx, gy;
    window_to_game(wx, wy, &gx, &gy);
    *plat.in.mouse_x = gx;
    *plat.in.mouse_y = gy;
}

// Buttons other than left, middle and right are ignored.
void mouse_button(Uint8 button, int down) {
    std::int32_t* word = button == SDL_BUTTON_LEFT ? plat.in.mouse_left
                       : button == SDL_BUTTON_MIDDLE ? plat.in.mouse_middle
                       : button == SDL_BUTTON_RIGHT ? plat.in.mouse_right : nullptr;
    if (word) *word = down;
}

}  // namespace

int scan_code_of(int sdl_scancode) {
    // Bounds check, because callers pass a plain int.
    if (sdl_scancode < 0 || sdl_scancode >= SDL_NUM_SCANCODES) return 0;
    return sdl2key.pc[sdl_scancode];
}

void kbd_init() {
    std::memset(plat.key, 0, sizeof plat.key);
    // SDL2 repeats held keys by itself at the desktop's rate.
}
void kbd_reset() {}

void tecla() {
    // Without SDL's event subsystem it returns at once and touches no input word.
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
        case SDL_QUIT: plat.alt_x = 1; break;
        case SDL_KEYDOWN: key_down(ev.key); break;
        case SDL_KEYUP: key_up(ev.key); break;
        case SDL_TEXTINPUT: {
            // The character the layout makes of the key just pressed.
            const unsigned char* t = reinterpret_cast<const unsigned char*>(ev.text.text);
            // Only a one-byte ASCII string replaces the ascii from the key event that came before
            // it, so Shift+1 gives '!'. Multibyte UTF-8 text keeps key_char's value.
            if (t[0] != 0 && t[0] < 128 && t[1] == 0) *plat.in.ascii = t[0];
            break;
        }
        case SDL_MOUSEMOTION: mouse_motion(ev.motion.x, ev.motion.y); break;
        case SDL_MOUSEBUTTONDOWN: mouse_button(ev.button.button, 1); break;
        case SDL_MOUSEBUTTONUP: mouse_button(ev.button.button, 0); break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) update_layout();
            if (ev.window.event == SDL_WINDOWEVENT_EXPOSED) show_again();
            break;
        default: break;
        }
        // Checked after every event: Alt (bit 8) held and X (code 45) as the last key pressed end
        // the run through alt_x.
        if ((*plat.in.shift_state & 8) && *plat.in.scan_code == 45) plat.alt_x = 1;
    }
}

// Records the position in both the float and the int copies before warping the host pointer.
void set_mouse(int x, int y) {
    plat.m_x = static_cast<float>(x);
    plat.m_y = static_cast<float>(y);
    plat.mouse_x = x;
    plat.mouse_y = y;
    // Only a window that has the pointer may move it: warping from a window in
    // the background would snatch the pointer from another program.
    if (host.window && SDL_GetMouseFocus() == host.window) {
        int wx, wy;
        game_to_window(x, y, &wx, &wy);
        SDL_WarpMouseInWindow(host.window, wx, wy);
    }
}

void readmouse() {
    tecla();
    std::int32_t& mx = *plat.in.mouse_x;
    std::int32_t& my = *plat.in.mouse_y;
    // std::max keeps the upper bound at 0 or more for an empty screen. On a 320-wide screen, x =
    // 340 becomes 319.
    std::int32_t x = std::clamp(mx, 0, std::max(plat.vga_an - 1, 0));
    std::int32_t y = std::clamp(my, 0, std::max(plat.vga_al - 1, 0));
    // Warps the host pointer only when clamping moved it, so the host pointer stays on the screen
    // edge.
    if (x != mx || y != my) set_mouse(x, y);
    mx = x;
    my = y;
    plat.mouse_x = x;
    plat.mouse_y = y;
}

void set_mouse_if_moved() {
    std::int32_t x = *plat.in.mouse_x, y = *plat.in.mouse_y;
    // Compares the words with the position last read or set, so the program's own writes to
    // mouse_x/mouse_y move the host pointer.
    if (x != plat.mouse_x || y != plat.mouse_y) set_mouse(x, y);
}

void check_mouse() {}

// --- joystick 0 ---

int joy_button(int b) {
    int r = 0;
    // kemjoy must be open. When kempad is open too, b is read through the game-controller mapping;
    // otherwise it is a raw joystick button.
    if (plat.kemjoy) {
        if (plat.kempad) {
            if (b >= 0 && b < SDL_CONTROLLER_BUTTON_MAX)
                r = SDL_GameControllerGetButton(static_cast<SDL_GameController*>(plat.kempad),
                                                static_cast<SDL_GameControllerButton>(b));
        } else {
            auto* j = static_cast<SDL_Joystick*>(plat.kemjoy);
            if (b >= 0 && b < SDL_JoystickNumButtons(j)) r = SDL_JoystickGetButton(j, b);
        }
    }
    // SDL's button state is reduced to 0 or 1.
    return r ? 1 : 0;
}

int joy_axis(int axis) {
    if (axis < 0 || axis > 3) return 0;
    int v = 0;
    // The game-controller view takes priority. Axes 0..3 are left X, left Y, right X, right Y.
    if (plat.kempad) {
        static constexpr SDL_GameControllerAxis sticks[4] = {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY,
                                                             SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY};
        v = SDL_GameControllerGetAxis(static_cast<SDL_GameController*>(plat.kempad), sticks[axis]);
    } else if (plat.kemjoy) {
        auto* j = static_cast<SDL_Joystick*>(plat.kemjoy);
        // A raw joystick with fewer axes gives 0 for the ones it lacks.
        if (axis < SDL_JoystickNumAxes(j)) v = SDL_JoystickGetAxis(j, axis);
    }
    // Integer division truncates toward zero: SDL's -32768..32767 becomes -327..327.
    return v / 100;
}

}  // namespace kemdx::platform
