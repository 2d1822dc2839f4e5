// The start-up splash: a picture of our own, drawn here from a few block
// glyphs, shown for five seconds when the first window opens while the player
// only reads input.
#include <SDL.h>

#include <cstring>

#include "platform/platform.h"

namespace kemdx::platform {

namespace {

// The splash is always drawn at 320 x 200 into an 8-bit buffer, then scaled like the game picture.
// splash_ms is the time splash_wait measures from oldticks.
constexpr int splash_w = 320, splash_h = 200;
constexpr std::uint32_t splash_ms = 5000;

// 5 x 7 block glyphs of the title, one row per byte, bit 4 the leftmost.
constexpr std::uint8_t title_glyphs[5][7] = {
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},  // K
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},  // E
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},  // M
    {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E},  // D
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},  // X
};
// 3 x 5 glyphs of the version: '3', '.', '0', '1'.
constexpr std::uint8_t version_glyphs[4][5] = {
    {7, 1, 7, 1, 7}, {0, 0, 0, 0, 2}, {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}};

// Palette indices used by the splash: the sky gradient takes 0 to 63, gold takes 64 to 79 (16
// shades set in draw_splash), shadow is 80 and white is 81. Entries above 81 stay as show_splash
// zeroed them.
constexpr int sky = 0, gold = 64, shadow = 80, white = 81;

// Any pixel outside 320 x 200 is skipped. Shadows offset by 3 and glyphs near an edge therefore
// never write past the buffer.
void box(std::uint8_t* px, int x0, int y0, int w, int h, int colour) {
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            if (x >= 0 && x < splash_w && y >= 0 && y < splash_h) px[y * splash_w + x] = static_cast<std::uint8_t>(colour);
}

// One glyph of `rows` rows, `cols` bits wide, each bit a cell x cell block.
template <int Rows>
void glyph(std::uint8_t* px, const std::uint8_t (&g)[Rows], int cols, int x0, int y0, int cell, bool shaded) {
    // Every shadow is drawn in a first pass and every face in a second pass. A cell's shadow
    // therefore never covers a neighbouring cell's face.
    for (int r = 0; r < Rows; r++)
        for (int c = 0; c < cols; c++)
            if (g[r] & (1 << (cols - 1 - c))) {
                int x = x0 + c * cell, y = y0 + r * cell;
                box(px, x + 3, y + 3, cell, cell, shadow);
            }
    for (int r = 0; r < Rows; r++)
        for (int c = 0; c < cols; c++)
            if (g[r] & (1 << (cols - 1 - c))) {
                int x = x0 + c * cell, y = y0 + r * cell;
                // A shaded face gets one gold shade per pixel row, taken from its height in the
                // glyph. With Rows 7 and cell 8, row r = 6 and dy = 7 give 64 + (55 * 15) / 56 =
                // 78. The top row gives 64.
                for (int dy = 0; dy < cell; dy++)
                    box(px, x, y + dy, cell, 1, shaded ? gold + ((r * cell + dy) * 15) / (Rows * cell) : white);
            }
}

}  // namespace

void draw_splash(std::uint8_t* pixels, std::uint8_t* pal) {
    // Sky entry i has red i/4, green i/16 and blue 12 + i/2, all 6-bit. Entry 0 is (0, 0, 12) and
    // entry 63 is (15, 3, 43).
    for (int i = 0; i < 64; i++) {
        pal[3 * i] = static_cast<std::uint8_t>(i / 4);
        pal[3 * i + 1] = static_cast<std::uint8_t>(i / 16);
        pal[3 * i + 2] = static_cast<std::uint8_t>(12 + i / 2);
    }
    // Gold shade k has red 63, green 58 - 2k and blue 40 - 2k. k = 15 gives (63, 28, 10).
    for (int k = 0; k < 16; k++) {
        pal[3 * (gold + k)] = 63;
        pal[3 * (gold + k) + 1] = static_cast<std::uint8_t>(58 - 2 * k);
        pal[3 * (gold + k) + 2] = static_cast<std::uint8_t>(40 - 2 * k);
    }
    const std::uint8_t sh[3] = {3, 1, 8}, wh[3] = {63, 63, 63};
    std::memcpy(&pal[3 * shadow], sh, 3);
    std::memcpy(&pal[3 * white], wh, 3);

    // Row y takes sky index y * 63 / 199, so row 0 uses entry 0 and row 199 uses entry 63.
    for (int y = 0; y < splash_h; y++) box(pixels, 0, y, splash_w, 1, sky + (y * 63) / (splash_h - 1));
    const int cell = 8, letter = 5 * cell, gap = cell;
    // The title is 5 * 40 + 4 * 8 = 232 pixels wide, so x0 = (320 - 232) / 2 = 44. It covers rows
    // 52 to 107.
    const int x0 = (splash_w - (5 * letter + 4 * gap)) / 2, y0 = 52;
    for (int k = 0; k < 5; k++) glyph(pixels, title_glyphs[k], 5, x0 + k * (letter + gap), y0, cell, true);
    // A 3-pixel bar runs 10 rows below the title (y 118 to 120). Its gold runs from shade 0 at the
    // left to shade 14 at the right (231 * 15 / 232).
    for (int x = x0; x < x0 + 5 * letter + 4 * gap; x++) box(pixels, x, y0 + 7 * cell + 10, 1, 3, gold + (x - x0) * 15 / (5 * letter + 4 * gap));
    // Each version glyph is 9 pixels wide and the glyphs are placed every 12 pixels. The row
    // starts 48 pixels before the title's right edge: 44 + 232 - 48 = 228.
    int vx = x0 + 5 * letter + 4 * gap - 4 * 4 * 3;
    for (int k = 0; k < 4; k++) glyph(pixels, version_glyphs[k], 3, vx + k * 12, y0 + 7 * cell + 22, 3, false);
}

// A positive splashtime is what splash_wait, set_dac, show_again and svmode treat as "splash
// showing". oldticks is the start mark.
void start_splash() {
    plat.splashtime = static_cast<std::int32_t>(splash_ms);
    plat.oldticks = ticks();
}

void show_splash() {
    if (!host.renderer) return;
    if (!host.splash) {
        // Static, so the two 320 x 200 buffers are not on the stack.
        static std::uint8_t pixels[splash_w * splash_h];
        std::uint8_t pal[768] = {};
        static std::uint32_t out[splash_w * splash_h];
        std::uint32_t rgb[256];
        draw_splash(pixels, pal);
        for (int k = 0; k < 256; k++)
            rgb[k] = 0xFF000000u | (pal[3 * k] * 4u << 16) | (pal[3 * k + 1] * 4u << 8) | (pal[3 * k + 2] * 4u);
        convert_frame(pixels, splash_w, splash_h, rgb, out, splash_w);
        host.splash = SDL_CreateTexture(host.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                        splash_w, splash_h);
        if (!host.splash) return;  // no splash then; start-up goes on
        SDL_UpdateTexture(host.splash, nullptr, out, splash_w * 4);
    }
    // host.dest is centred in the output, so x * 2 + w gives back the output size. For example, x
    // 40 and w 1200 give 1280.
    Rect d = fit_picture(host.dest.x * 2 + host.dest.w, host.dest.y * 2 + host.dest.h, splash_w, splash_h,
                         host.opt.aspect);
    SDL_Rect r{d.x, d.y, d.w, d.h};
    SDL_SetRenderDrawColor(host.renderer, 0, 0, 0, 255);
    SDL_RenderClear(host.renderer);
    SDL_RenderCopy(host.renderer, host.splash, nullptr, &r);
    SDL_RenderPresent(host.renderer);
}

// Returns true on every call while the splash runs, including the call that ends it. After that it
// returns false.
bool splash_wait() {
    if (plat.splashtime <= 0) return false;
    tecla();
    // Unsigned subtraction keeps the elapsed time right across a wrap of ticks().
    if (ticks() - plat.oldticks >= splash_ms) {
        // splashtime must be cleared before set_dac. Otherwise set_dac returns without building
        // the game palette.
        plat.splashtime = 0;
        if (host.splash) SDL_DestroyTexture(host.splash);
        host.splash = nullptr;
        set_dac();
        return true;
    }
    show_splash();
    // Without vsync, presenting does not wait, so this short delay stops the loop from spinning.
    if (!host.vsync) delay(10);
    return true;
}

}  // namespace kemdx::platform
