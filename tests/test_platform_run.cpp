// The platform with a window (SDL's dummy video driver): the colours that
// reach the window, keyboard and mouse events pushed through SDL's queue, the
// splash, and whole programs that change modes, press the player's hot keys
// and leave a picture dump behind.
#include <gtest/gtest.h>
#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/platform.h"
#include "runtime/startup.h"
#include "tests/harness.h"
#include "vm/vm.h"

namespace P = kemdx::platform;
namespace mm = kemdx::mm;
using kemdx::test::run;
using kemdx::vm::vm;
using P::plat;

namespace {

// Makes a uniquely named directory under /tmp with mkdtemp. The destructor removes it with
// everything inside, so each case writes its dump or recording into a fresh, empty place.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/kemdx_runXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// A PCX as written by the player: size, pixel bytes, 8-bit palette.
struct Picture {
    // Width and height stay 0 when read_pcx finds the file too short, so a size check then fails
    // instead of reading past the data.
    int w = 0, h = 0;
    std::vector<std::uint8_t> pixels, palette;
    // FNV-1a of the pixel bytes: what picture tests compare.
    std::uint64_t checksum() const {
        // 64-bit FNV-1a: start from the offset basis, then XOR in each byte and multiply by the
        // FNV prime, wrapping modulo 2^64.
        std::uint64_t x = 1469598103934665603ull;
        for (std::uint8_t b : pixels) x = (x ^ b) * 1099511628211ull;
        return x;
    }
};

// Reads the whole file into memory, takes the size from the 128-byte header, run-length decodes
// the pixels that follow it, and takes the palette from the end of the file.
Picture read_pcx(const std::filesystem::path& file) {
    std::ifstream f(file, std::ios::binary);
    std::vector<std::uint8_t> d{std::istreambuf_iterator<char>(f), {}};
    Picture p;
    // 128 header bytes plus 769 trailer bytes (one marker byte and 768 palette bytes) is the
    // smallest file accepted; anything shorter gives a Picture with w and h of 0.
    if (d.size() < 128 + 769) return p;
    // The header stores the last column and row index little-endian, so a stored 319 means a width
    // of 320.
    p.w = (d[8] | d[9] << 8) + 1;
    p.h = (d[10] | d[11] << 8) + 1;
    size_t i = 128;
    // Decoding stops once w*h pixels are collected, or when the data runs out.
    while (p.pixels.size() < static_cast<size_t>(p.w) * p.h && i < d.size()) {
        std::uint8_t b = d[i++];
        // A byte of 192 or more starts a run: the next byte is repeated (b - 192) times, so C3 05
        // gives three 5s. A run byte that is the very last byte of the file is kept as a literal
        // instead.
        if (b >= 192 && i < d.size())
            p.pixels.insert(p.pixels.end(), b - 192, d[i++]);
        else
            p.pixels.push_back(b);
    }
    // The palette is always the last 768 bytes, wherever pixel decoding stopped: 256 RGB triples
    // of 8 bits each.
    p.palette.assign(d.end() - 768, d.end());
    return p;
}

// Fixture that brings up SDL's video subsystem and flushes the event queue, so events left from an
// earlier test cannot reach this one. TearDown clears KEMDX_DUMP and KEMDX_RECORD_DIR, so later
// tests run without a dump or a recording.
class WithWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        unsetenv("KEMDX_DUMP");
        unsetenv("KEMDX_RECORD_DIR");
    }
};

// Queues a keyboard event built from a scancode, a keycode and an SDL modifier mask; the platform
// reads it later from SDL's queue. The ASSERT only returns from this helper, not from the test.
void push_key(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod, bool down = true) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.scancode = sc;
    ev.key.keysym.sym = sym;
    ev.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
}

// The event is zero-initialised, and strncpy copies at most size-1 bytes, so the text always keeps
// a terminating zero.
void push_text(const char* t) {
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    std::strncpy(ev.text.text, t, sizeof ev.text.text - 1);
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
}

// These coordinates are window pixels; the tests read back game pixels after P::readmouse converts
// them.
void push_motion(int x, int y) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.x = x;
    ev.motion.y = y;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
}

void push_button(Uint8 button, bool down) {
    SDL_Event ev{};
    ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    ev.button.button = button;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
}

// A program's memory for driving the platform without running a program.
struct Mem {
    // The vector holds mm::above_words more words than the 4000 passed to attach_mem.
    std::vector<std::int32_t> words;
    Mem() : words(4000 + mm::above_words, 0) { kemdx::vm::attach_mem(words.data(), 4000); }
    // Clears every vm memory pointer and the size, so nothing uses the vector after it is freed.
    ~Mem() { vm.mem = nullptr, vm.memb = nullptr, vm.memw = nullptr, vm.mem_words = 0; }
    std::int32_t& operator[](int w) { return words[w]; }
};

// Gives each case a default-constructed Platform, so key states, alt_x and mouse values from a
// previous case do not carry over. It lends the input words only when a Mem is attached, then
// allocates w by h screens and sets the video mode.
void open_screen(int w, int h) {
    plat = P::Platform{};
    if (kemdx::vm::vm.mem) kemdx::runtime::lend_input_words();
    plat.fast = true;
    ASSERT_TRUE(P::alloc_screens(w, h));
    P::svmode();
}

TEST_F(WithWindow, WindowShowsExactlyThePaletteColours) {
    open_screen(320, 200);
    // Palette entries hold 0–63 per channel; the window shows each value times 4. For example, 63
    // becomes 0xFC, 32 becomes 0x80, and (10, 20, 30) becomes 0x285078, as the probes below
    // expect.
    const std::uint8_t colours[4][3] = {{0, 0, 0}, {63, 0, 0}, {0, 32, 63}, {10, 20, 30}};
    std::memcpy(plat.paleta, colours, sizeof colours);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) plat.copia[y * 320 + x] = static_cast<std::uint8_t>(x < 160 ? 1 : y < 100 ? 2 : 3);
    // A fade level of 0 leaves the colours undimmed; 64 is the level a normal end fades to.
    plat.now_dacout_r = plat.now_dacout_g = plat.now_dacout_b = 0;
    P::set_paleta();
    P::set_dac();
    P::volcadosdl(plat.copia.data());

    EXPECT_STREQ(SDL_GetWindowTitle(P::host.window), "KEMDX 3.01");
    const P::Rect& d = P::host.dest;
    ASSERT_GE(d.w, 320);
    EXPECT_EQ(d.w % 320, 0);  // a whole multiple: every game pixel is the same size
    // Equal cross products mean the destination keeps the 320:200 aspect ratio.
    EXPECT_EQ(d.h * 320, d.w * 200);
    struct Probe {
        int gx, gy;
        Uint32 rgb;
    } probes[] = {{0, 0, 0xFC0000}, {159, 199, 0xFC0000}, {160, 0, 0x0080FC}, {319, 99, 0x0080FC},
                  {160, 100, 0x285078}, {319, 199, 0x285078}};
    for (const Probe& p : probes) {
        // The last output pixel of the game pixel: the scaling must not bleed.
        SDL_Rect r{d.x + (p.gx + 1) * d.w / 320 - 1, d.y + (p.gy + 1) * d.h / 200 - 1, 1, 1};
        // With d.w = 960 (scale 3), game pixel x 159 is read at d.x + 160*3 - 1 = d.x + 479, its
        // last output column.
        Uint32 px = 0;
        // One ARGB8888 pixel is 4 bytes, so the pitch is 4.
        ASSERT_EQ(SDL_RenderReadPixels(P::host.renderer, &r, SDL_PIXELFORMAT_ARGB8888, &px, 4), 0);
        EXPECT_EQ(px & 0xFFFFFF, p.rgb) << p.gx << "," << p.gy;
    }
    // The letterbox stays black.
    if (d.y > 0) {
        SDL_Rect r{d.x, d.y - 1, 1, 1};
        // Starting at 1 rather than 0 makes a failed read fail the check instead of passing as
        // black.
        Uint32 px = 1;
        SDL_RenderReadPixels(P::host.renderer, &r, SDL_PIXELFORMAT_ARGB8888, &px, 4);
        EXPECT_EQ(px & 0xFFFFFF, 0u);
    }
}

// Each case queues events, then runs P::tecla once. It checks the scan code, the character, the
// shift state, key[30] (the scan code of A) and alt_x. The shift-state bits used are right shift
// 1, left shift 2, control 4, alt 8, num lock 32, caps lock 64 and insert 128.
TEST_F(WithWindow, KeysReachTheProgramAsScanCodesAndCharacters) {
    Mem mem;
    struct Case {
        const char* name;
        void (*events)();
        // Scan codes follow the physical key, while ascii follows the keycode or text: with Caps
        // Lock and no text event, 'a' still comes out as 65, and Control+A gives 1.
        int scan_code, ascii, shift_state, key30, alt_x;
    } cases[] = {
        {"a", [] { push_key(SDL_SCANCODE_A, 'a', 0); push_text("a"); }, 30, 97, 0, 1, 0},
        {"shift a",
         [] {
             push_key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT);
             push_key(SDL_SCANCODE_A, 'a', KMOD_LSHIFT);
             push_text("A");
         },
         30, 65, 2, 1, 0},
        {"a on a layout that puts q there", [] { push_key(SDL_SCANCODE_A, 'q', 0); push_text("q"); }, 30, 'q', 0, 1, 0},
        {"caps a, no text event", [] { push_key(SDL_SCANCODE_A, 'a', KMOD_CAPS); }, 30, 65, 64, 1, 0},
        {"control a", [] { push_key(SDL_SCANCODE_A, 'a', KMOD_LCTRL); }, 30, 1, 4, 1, 0},
        {"release keeps the modifiers still held",
         [] {
             push_key(SDL_SCANCODE_A, 'a', KMOD_RSHIFT | KMOD_NUM);
             push_key(SDL_SCANCODE_A, 'a', KMOD_RSHIFT | KMOD_NUM, false);
         },
         30, 'A', 1 | 32, 0, 0},
        {"insert bit until a key goes up", [] { push_key(SDL_SCANCODE_INSERT, SDLK_INSERT, 0); }, 82, 0, 128, 0, 0},
        {"keypad enter", [] { push_key(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0); }, 28, 13, 0, 0, 0},
        {"right control", [] { push_key(SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL); }, 29, 0, 4, 0, 0},
        {"unknown key", [] { push_key(SDL_SCANCODE_LGUI, SDLK_LGUI, KMOD_LGUI); }, 0, 0, 0, 0, 0},
        {"alt x", [] { push_key(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT); push_key(SDL_SCANCODE_X, 'x', KMOD_LALT); },
         45, 'x', 8, 0, 1},
        {"window closed",
         [] {
             SDL_Event ev{};
             ev.type = SDL_QUIT;
             SDL_PushEvent(&ev);
         },
         0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        open_screen(320, 200);
        // These words are zeroed before each case, so a zero expected from a case cannot be left
        // over from the one before.
        mem[mm::scan_code] = mem[mm::ascii] = mem[mm::shift_state] = 0;
        c.events();
        // Handles every queued event; the values checked below are what that leaves behind.
        P::tecla();
        EXPECT_EQ(mem[mm::scan_code], c.scan_code) << c.name;
        EXPECT_EQ(mem[mm::ascii], c.ascii) << c.name;
        EXPECT_EQ(mem[mm::shift_state], c.shift_state) << c.name;
        EXPECT_EQ(plat.key[30], c.key30) << c.name;
        EXPECT_EQ(plat.alt_x, c.alt_x) << c.name;
    }
    // Any release rebuilds shift_state from SDL's modifiers: Insert's bit goes.
    open_screen(320, 200);
    // Pressing Insert sets bit 128 and key[82]; the release that follows rebuilds shift_state
    // without that bit.
    push_key(SDL_SCANCODE_INSERT, SDLK_INSERT, 0);
    push_key(SDL_SCANCODE_INSERT, SDLK_INSERT, 0, false);
    P::tecla();
    EXPECT_EQ(mem[mm::shift_state], 0);
    EXPECT_EQ(plat.key[82], 0);
}

// Checks both a 320x200 and a 640x480 screen. P::game_to_window gives the window position of game
// pixel (100, 50), so the checks do not depend on the window's scale. The X1 button must leave the
// left, middle and right words unchanged.
TEST_F(WithWindow, MouseInGamePixelsClampedAndButtons) {
    Mem mem;
    for (auto size : {std::pair{320, 200}, {640, 480}}) {
        open_screen(size.first, size.second);
        int wx, wy;
        P::game_to_window(100, 50, &wx, &wy);
        push_motion(wx, wy);
        push_button(SDL_BUTTON_LEFT, true);
        push_button(SDL_BUTTON_RIGHT, true);
        push_button(SDL_BUTTON_X1, true);
        P::readmouse();
        EXPECT_EQ(mem[mm::mouse + mm::mouse_w::x], 100);
        EXPECT_EQ(mem[mm::mouse + mm::mouse_w::y], 50);
        EXPECT_EQ(mem[mm::mouse + mm::mouse_w::left], 1);
        EXPECT_EQ(mem[mm::mouse + mm::mouse_w::middle], 0);
        EXPECT_EQ(mem[mm::mouse + mm::mouse_w::right], 1);

        // Beyond the right and bottom edges: clamped, and the host pointer is put there.
        int ww, wh;
        SDL_GetWindowSize(P::host.window, &ww, &wh);
        // A position 40 pixels beyond the window clamps to the last game pixel, for example
        // 319,199 on 320x200. plat.m_x and plat.mouse_y are clamped the same way.
        push_motion(ww + 40, wh + 40);
        push_button(SDL_BUTTON_LEFT, false);
        P::readmouse();
        EXPECT_EQ(mem[mm::mouse + mm::mouse_w::x], size.first - 1);
        EXPECT_EQ(mem[mm::mouse + mm::mouse_w::y], size.second - 1);
        EXPECT_EQ(plat.m_x, size.first - 1);
        EXPECT_EQ(plat.mouse_y, size.second - 1);
        EXPECT_EQ(mem[mm::mouse + mm::mouse_w::left], 0);
        push_motion(-30, -30);
        P::readmouse();
        EXPECT_EQ(mem[mm::mouse + mm::mouse_w::x], 0);
        EXPECT_EQ(mem[mm::mouse + mm::mouse_w::y], 0);

        // The program moves the pointer: the player notices at the frame end.
        mem[mm::mouse + mm::mouse_w::x] = 7;
        // Sees that the program changed the x word and copies it into plat.mouse_x.
        P::set_mouse_if_moved();
        EXPECT_EQ(plat.mouse_x, 7);
    }
}

// While the splash shows, P::set_dac does not update pal32. P::delay advances time, and the third
// P::splash_wait, at the five-second mark, ends the splash and applies the palette that was held
// back, so entry 1's red of 63 shows as 0xFC.
TEST_F(WithWindow, SplashHoldsFramesFiveSecondsAndPalettesWait) {
    open_screen(320, 200);
    P::start_splash();
    P::show_splash();
    plat.dac[3] = 63;
    P::set_dac();
    EXPECT_EQ(plat.pal32[1], 0u);  // no colours reach the window under the splash
    EXPECT_TRUE(P::splash_wait());
    P::delay(4000);
    EXPECT_TRUE(P::splash_wait());
    P::delay(1000);
    EXPECT_TRUE(P::splash_wait());  // this call ends it
    EXPECT_FALSE(P::splash_wait());
    EXPECT_EQ(plat.splashtime, 0);
    EXPECT_EQ(plat.pal32[1] & 0xFF0000, 0xFC0000u);

    // The picture is ours and not empty: a sky of many shades and the title.
    std::vector<std::uint8_t> px(320 * 200);
    std::uint8_t pal[768] = {};
    // Draws the splash into a 320x200 index buffer; more than 60 distinct indices shows a graded
    // sky rather than a flat fill.
    P::draw_splash(px.data(), pal);
    std::vector<bool> used(256);
    for (std::uint8_t c : px) used[c] = true;
    EXPECT_GT(std::count(used.begin(), used.end(), true), 60);
}

// --- whole programs ---

const char* kFramesThenEnd = R"(
.global frames
main:
    TYPE 1
    PARAMS 0
l:  PUSH frames
    PREINC
    PUSH %d
    LT
    JUMPF done
    FRAME
    JUMP l
done:
    RET
)";

// Puts n into the template's %d; output longer than 1023 characters would be cut short.
std::string program(const char* tmpl, int n) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, tmpl, n);
    return buf;
}

// Each hot-key case queues its events before a run allowed up to 1000 frames. The run stops with
// status 26 after the program's first frame and still fades fully out.
TEST_F(WithWindow, HotKeysEndTheRunAtTheNextFrame) {
    struct Case {
        const char* name;
        void (*events)();
    } cases[] = {
        {"alt x", [] { push_key(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT); push_key(SDL_SCANCODE_X, 'x', KMOD_LALT); }},
        {"control escape",
         [] { push_key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL); push_key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_LCTRL); }},
        {"window closed",
         [] {
             SDL_Event ev{};
             ev.type = SDL_QUIT;
             SDL_PushEvent(&ev);
         }},
    };
    for (const Case& c : cases) {
        // Flushes leftover events from the previous case so they cannot end this run early.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        c.events();
        auto o = run(program(kFramesThenEnd, 1000), 100);
        EXPECT_EQ(o.status, 26) << c.name;
        EXPECT_EQ(o.word("frames"), 1) << c.name;
        EXPECT_EQ(plat.now_dacout_r, 64) << c.name;  // the normal end fades out
    }
}

// With errors 101 and 134 ignored, bad arguments return instead of stopping the run: key(200)
// gives back 200, and get_joy_position(4) gives 0. The cases below show that key codes 0 and 128,
// and joystick positions 4 and -1, stop the run with status 26 when not ignored.
TEST_F(WithWindow, KeyAndJoystickFunctions) {
    auto o = run(R"(
.global r[5]
main:
    TYPE 1
    PARAMS 0
    PUSH 101
    CALLFDROP ignore_error
    PUSH 134
    CALLFDROP ignore_error
    PUSH2 r, 200
    CALLF key
    ASSIGNDROP
    PUSH2 r+1, 30
    CALLF key
    ASSIGNDROP
    PUSH2 r+2, 4
    CALLF get_joy_position
    ASSIGNDROP
    PUSH2 r+3, 0
    CALLF get_joy_position
    ASSIGNDROP
    PUSH2 r+4, 3
    CALLF get_joy_button
    ASSIGNDROP
    PUSH 0
    CALLF exit
)");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.word("r", 0), 200);  // a bad key code comes back as the result
    EXPECT_EQ(o.word("r", 1), 0);
    EXPECT_EQ(o.word("r", 2), 0);
    EXPECT_EQ(o.word("r", 3), 0);
    EXPECT_EQ(o.word("r", 4), 0);

    struct Case {
        const char* call;
        int arg;
        const char* err;
    } cases[] = {{"key", 0, "error 101 in key"},
                 {"key", 128, "error 101 in key"},
                 {"get_joy_position", 4, "error 134 in get_joy_position"},
                 {"get_joy_position", -1, "error 134 in get_joy_position"}};
    for (const Case& c : cases) {
        // The exit after the call is reached only if the call returns; each of these calls stops
        // the run instead.
        auto bad = run(std::string("main:\n TYPE 1\n PARAMS 0\n PUSH ") + std::to_string(c.arg) + "\n CALLF " +
                       c.call + "\n PUSH 0\n CALLF exit\n");
        EXPECT_EQ(bad.status, 26) << c.call << " " << c.arg;
        EXPECT_NE(bad.err.find(c.err), std::string::npos) << bad.err;
    }
}

const char* kSetMode = R"(
.global frames
.global fade_seen
main:
    TYPE 1
    PARAMS 0
    PUSH 135
    CALLFDROP ignore_error
    PUSH %d
    CALLFDROP set_mode
    PUSH fade_seen
    PUSHGLOBAL fading
    ASSIGNDROP
l:  PUSH frames
    PREINC
    PUSH 12
    LT
    JUMPF done
    FRAME
    JUMP l
done:
    RET
)";

// A mode number reads as width times 1000 plus height, so 320240 gives 320x240. Modes 0, -320200,
// 5000100 and 320000 are refused, which with error 135 ignored leaves 320x200. The window must
// still fit inside the display's usable area.
TEST_F(WithWindow, SetModeSizesBuffersFadesInAndRefusesNonsense) {
    SDL_Rect desk{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &desk), 0);
    struct Case {
        int mode, w, h;
    } cases[] = {{320240, 320, 240}, {640480, 640, 480}, {360360, 360, 360}, {2000999, 2000, 999},
                 {0, 320, 200},      {-320200, 320, 200}, {5000100, 320, 200}, {320000, 320, 200}};
    for (const Case& c : cases) {
        TempDir dir;
        std::string dump = (dir.path / "d.pcx").string();
        // Sets the dump path to d.pcx in a fresh temporary directory, so each case reads the
        // picture its own run wrote.
        setenv("KEMDX_DUMP", dump.c_str(), 1);
        auto o = run(program(kSetMode, c.mode), 100);
        EXPECT_EQ(o.status, 26) << c.mode << o.err;
        EXPECT_EQ(plat.vga_an, c.w) << c.mode;
        EXPECT_EQ(plat.vga_al, c.h) << c.mode;
        // Only a size other than the default starts a fade, so refused modes expect fade_seen to
        // be 0.
        bool changed = c.w != 320 || c.h != 200;
        EXPECT_EQ(o.word("fade_seen"), changed ? 1 : 0) << c.mode;
        int ww, wh;
        SDL_GetWindowSize(P::host.window, &ww, &wh);
        EXPECT_LE(ww, desk.w) << c.mode;
        EXPECT_LE(wh, desk.h) << c.mode;
        Picture p = read_pcx(dump);
        EXPECT_EQ(p.w, c.w) << c.mode;
        EXPECT_EQ(p.h, c.h) << c.mode;
        ASSERT_EQ(p.pixels.size(), static_cast<size_t>(c.w) * c.h);
        // The fade-in has finished: the dump carries the start-up palette as shown.
        EXPECT_EQ(p.palette[3 * 15], 63 * 4) << c.mode;
        // Palette entry 16 is (10, …), so it dumps as 40.
        EXPECT_EQ(p.palette[3 * 16], 10 * 4) << c.mode;
    }
    // Without ignoring it, a bad mode stops the run with error 135.
    auto o = run("main:\n TYPE 1\n PARAMS 0\n PUSH 0\n CALLFDROP set_mode\n RET\n");
    // Without ignore_error, the refused mode 0 ends the run with status 26 and an error message.
    EXPECT_EQ(o.status, 26);
    EXPECT_NE(o.err.find("error 135 in set_mode"), std::string::npos) << o.err;
}

TEST_F(WithWindow, ModeListAndFrameRateInMem) {
    auto o = run(R"(
.global fps_set
main:
    TYPE 1
    PARAMS 0
    PUSH fps_set
    PUSH2 0, 0
    CALLF set_fps
    ASSIGNDROP
    PUSH 0
    CALLF exit
)");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.word("fps_set"), 4);
    // Six modes, each listed as width, height and its mode number (width*1000 + height).
    EXPECT_EQ(vm.mem[mm::num_video_modes], 6);
    const int want[6][3] = {{320, 200, 320200}, {320, 240, 320240}, {320, 400, 320400},
                            {360, 240, 360240}, {360, 360, 360360}, {376, 282, 376282}};
    for (int i = 0; i < 6; i++)
        for (int k = 0; k < 3; k++) EXPECT_EQ(vm.mem[mm::video_modes + 3 * i + k], want[i][k]);
}

// Whatever ends the run—its own end, exit, an error or the frame limit of 30—the dump is that last
// black frame. White's value then shows how far the fade-in had got.
TEST_F(WithWindow, DumpIsTheLastFrameShownWhateverEndsTheRun) {
    struct Case {
        const char* name;
        std::string source;
        int status;
        std::uint8_t white;  // entry 15 (63, 63, 63) as shown, 8-bit
    } cases[] = {
        // Start-up already takes one step of the fade-in (64 -> 56); each frame one more.
        {"program ends after 1 frame", program(kFramesThenEnd, 1), 26, (63 - 48) * 4},
        {"program ends after 20 frames", program(kFramesThenEnd, 20), 26, 63 * 4},
        {"exit(3) after 3 frames",
         "main:\n TYPE 1\n PARAMS 0\n FRAME\n FRAME\n FRAME\n PUSH 3\n CALLF exit\n", 3, (63 - 32) * 4},
        {"error after 2 frames", "main:\n TYPE 1\n PARAMS 0\n FRAME\n FRAME\n PUSH 0\n CALLF key\n RET\n", 26,
         (63 - 40) * 4},
        {"frame limit", program(kFramesThenEnd, 1000), 26, 63 * 4},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string dump = (dir.path / "d.pcx").string();
        setenv("KEMDX_DUMP", dump.c_str(), 1);
        auto o = run(c.source, 30);
        EXPECT_EQ(o.status, c.status) << c.name << o.err;
        Picture p = read_pcx(dump);
        ASSERT_EQ(p.w, 320) << c.name;
        ASSERT_EQ(p.h, 200) << c.name;
        Picture black;
        // 320*200 = 64000 zero pixels.
        black.pixels.assign(64000, 0);
        EXPECT_EQ(p.checksum(), black.checksum()) << c.name;
        EXPECT_EQ(p.palette[3 * 15], c.white) << c.name;
    }
}

// The working directory is changed to the temporary directory, so SNAP0000.PCX lands there.
// Control+Alt with 0 and with P are queued before a 24-frame run; afterwards the record directory
// should hold BMP frames of 320x200.
TEST_F(WithWindow, RecordingAndSnapshotHotKeys) {
    TempDir dir;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    setenv("KEMDX_RECORD_DIR", (dir.path / "rec").c_str(), 1);
    const Uint16 ca = KMOD_LCTRL | KMOD_LALT;
    push_key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL);
    push_key(SDL_SCANCODE_LALT, SDLK_LALT, ca);
    push_key(SDL_SCANCODE_0, '0', ca);
    push_key(SDL_SCANCODE_P, 'p', ca);
    auto o = run(program(kFramesThenEnd, 24), 100);
    // Restores the working directory straight after the run, before any ASSERT can leave the test
    // with the directory still changed.
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(o.status, 26);
    EXPECT_TRUE(std::filesystem::exists(dir.path / "SNAP0000.PCX"));
    EXPECT_EQ(read_pcx(dir.path / "SNAP0000.PCX").w, 320);
    int frames = 0;
    for (const auto& f : std::filesystem::directory_iterator(dir.path / "rec")) {
        std::string n = f.path().filename().string();
        ASSERT_EQ(n.size(), 12u) << n;
        // Each name is 12 characters; the number from the fourth character on is at least 6.
        EXPECT_GE(std::atoi(n.c_str() + 3), 6) << n;
        SDL_Surface* s = SDL_LoadBMP(f.path().c_str());
        ASSERT_NE(s, nullptr) << n;
        EXPECT_EQ(s->w, 320);
        EXPECT_EQ(s->h, 200);
        SDL_FreeSurface(s);
        frames++;
    }
    EXPECT_GE(frames, 3);
}

}  // namespace
