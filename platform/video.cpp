// The window: opening it at a size that suits today's screens, full screen,
// and every frame the 8-bit picture turned into 32-bit pixels through the
// palette and drawn with sharp square pixels, letterboxed.
#include <SDL.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "vm/stop.h"

namespace kemdx::platform {

namespace {

// The 320 x 200 and 320 x 400 modes were made for 4:3 monitors.
bool aspect_applies(int w, int h, bool aspect) { return aspect && w == 320 && (h == 200 || h == 400); }

// The shape the picture is shown with: the mode's own, or 4:3.
void display_shape(int w, int h, bool aspect, int* dw, int* dh) {
    *dw = w;
    *dh = aspect_applies(w, h, aspect) ? w * 3 / 4 : h;
}

// The largest rectangle of shape dw:dh inside aw x ah (at least 1 x 1).
void shrink_to(int aw, int ah, int dw, int dh, int* rw, int* rh) {
    // The two ratios are compared by cross-multiplying in 64 bits. For aw 1000, ah 500 and shape
    // 320:240, 240000 > 160000, so height limits the size: rh 500 and rw 666.
    if (static_cast<std::int64_t>(aw) * dh <= static_cast<std::int64_t>(ah) * dw) {
        *rw = aw;
        *rh = static_cast<int>(static_cast<std::int64_t>(aw) * dh / dw);
    } else {
        *rh = ah;
        *rw = static_cast<int>(static_cast<std::int64_t>(ah) * dw / dh);
    }
    *rw = std::max(*rw, 1);
    *rh = std::max(*rh, 1);
}

[[noreturn]] void no_window(const char* what) {
    const char* why = SDL_GetError();
    if (why && *why)
        std::fprintf(stderr, "kemdx: cannot open the game window (%s): %s\n", what, why);
    else
        std::fprintf(stderr, "kemdx: cannot open the game window (%s)\n", what);
    // no_window prints the reason, with SDL's message when it has one, then stops the player with
    // vm::exit_status.
    vm::stop_player(vm::exit_status);
}

// Without a display SDL falls back to drivers that draw nowhere, slowly and
// with a lot of memory. Those run a game only when asked for by name.
bool shows_nothing(const char* driver) {
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
                      std::strcmp(driver, "evdev") == 0);
}

// Only a driver that SDL picks by itself is refused when it shows nothing. A driver named in
// SDL_VIDEODRIVER, including dummy, is kept.
void start_video() {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    bool named = asked && *asked;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) no_window("no display");
    if (!named && shows_nothing(SDL_GetCurrentVideoDriver())) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_ClearError();
        no_window("no display found; SDL_VIDEODRIVER=dummy runs without one");
    }
}

void present(const std::uint8_t* buffer) {
    // If locking fails, the texture keeps its previous contents and that older picture is
    // presented.
    if (!host.renderer || !host.texture) return;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(host.texture, nullptr, &pixels, &pitch) == 0) {
        // The texture pitch is in bytes. Dividing by 4 gives the row length in 32-bit pixels that
        // convert_frame expects.
        convert_frame(buffer, plat.vga_an, plat.vga_al, plat.pal32, static_cast<std::uint32_t*>(pixels),
                      pitch / 4);
        SDL_UnlockTexture(host.texture);
    }
    SDL_SetRenderDrawColor(host.renderer, 0, 0, 0, 255);
    SDL_RenderClear(host.renderer);
    SDL_Rect d{host.dest.x, host.dest.y, host.dest.w, host.dest.h};
    SDL_RenderCopy(host.renderer, host.texture, nullptr, &d);
    SDL_RenderPresent(host.renderer);
}

void wait_key_release(int code) {
    // Fast runs read input once and do not wait.
    if (plat.fast) {
        tecla();
        return;
    }
    // Bounded: a key whose release never arrives must not hang the game.
    for (int n = 0; n < 1000 && plat.key[code] && !plat.alt_x; n++) {
        tecla();
        SDL_Delay(10);
    }
}

}  // namespace

bool splash_wanted() { return env_flag("KEMDX_SPLASH", true); }

VideoOptions read_video_options() {
    VideoOptions o;
    const char* s = std::getenv("KEMDX_SCALE");
    // 0 means automatic sizing. A value that is not a number also reads as 0 through atoi. Values
    // above 16 become 16.
    if (s && *s) o.scale = std::clamp(std::atoi(s), 0, 16);
    o.aspect = env_flag("KEMDX_ASPECT", false);
    o.vsync = env_flag("KEMDX_VSYNC", true);
    o.fullscreen = env_flag("KEMDX_FULLSCREEN", false);
    return o;
}

// The picture is scaled by the largest whole factor that fits and is centred. Out 1920 x 1080 with
// 320 x 200 gives factor 5, so 1600 x 1000 at (160, 40). With aspect (320 x 240) the factor is 4,
// so 1280 x 960 at (320, 60). Only when even 1x does not fit is it shrunk, keeping its shape. Any
// size under 1 returns the Rect as default-constructed.
Rect fit_picture(int out_w, int out_h, int w, int h, bool aspect) {
    Rect r;
    if (out_w < 1 || out_h < 1 || w < 1 || h < 1) return r;
    int dw, dh;
    display_shape(w, h, aspect, &dw, &dh);
    int n = std::min(out_w / dw, out_h / dh);
    if (n >= 1) {
        r.w = n * dw;
        r.h = n * dh;
    } else {
        shrink_to(out_w, out_h, dw, dh, &r.w, &r.h);
    }
    r.x = (out_w - r.w) / 2;
    r.y = (out_h - r.h) / 2;
    return r;
}

void window_size(int desk_w, int desk_h, int w, int h, const VideoOptions& o, int* ww, int* wh) {
    int dw, dh;
    display_shape(w, h, o.aspect, &dw, &dh);
    // "Comfortably": leave room for the title bar, the borders and a task bar.
    int aw = std::max(desk_w * 9 / 10, 1), ah = std::max(desk_h * 9 / 10, 1);
    // A fixed scale is used as given, and svmode has already capped it at the desktop. Otherwise
    // the largest whole factor within 90% is used. When no whole factor fits, shrink_to keeps the
    // shape.
    int n = o.scale > 0 ? o.scale : std::min(aw / dw, ah / dh);
    if (n >= 1 && (o.scale > 0 || (n * dw <= aw && n * dh <= ah))) {
        *ww = n * dw;
        *wh = n * dh;
    } else {
        shrink_to(aw, ah, dw, dh, ww, wh);
    }
}

void update_layout() {
    if (!host.window || !host.renderer) return;
    int ow = 0, oh = 0, pw = 0, ph = 0;
#if SDL_VERSION_ATLEAST(2, 26, 0)
    // ow and oh are the output size in pixels, and pw and ph are the window size in points. Their
    // ratio, such as 2.0 on a high-DPI screen, lets window_to_game and game_to_window convert
    // mouse coordinates.
    SDL_GetWindowSizeInPixels(host.window, &ow, &oh);
#else
    SDL_GetRendererOutputSize(host.renderer, &ow, &oh);
#endif
    // If the pixel size cannot be read, the size in points is used, which makes the ratio 1.
    if (ow < 1 || oh < 1) SDL_GetWindowSize(host.window, &ow, &oh);
    SDL_GetWindowSize(host.window, &pw, &ph);
    host.px_per_point_x = pw > 0 ? static_cast<float>(ow) / static_cast<float>(pw) : 1.0f;
    host.px_per_point_y = ph > 0 ? static_cast<float>(oh) / static_cast<float>(ph) : 1.0f;
    host.dest = fit_picture(ow, oh, plat.vga_an, plat.vga_al, host.opt.aspect);
}

void svmode() {
    // svmode runs for the first window and again on each mode change. Only the first call starts
    // the splash or applies the fullscreen option.
    bool first = host.window == nullptr;
    if (first && !plat.fast && splash_wanted()) start_splash();
    if (!SDL_WasInit(SDL_INIT_VIDEO)) start_video();
    host.opt = read_video_options();
    if (first && host.opt.fullscreen) plat.fsmode = 1;
    SDL_ShowCursor(SDL_DISABLE);

    SDL_Rect desk{0, 0, 1024, 768};
    int display = host.window ? std::max(SDL_GetWindowDisplayIndex(host.window), 0) : 0;
    // If usable bounds cannot be read or are empty, a 1024 x 768 desktop is assumed.
    if (SDL_GetDisplayUsableBounds(display, &desk) != 0 || desk.w < 1 || desk.h < 1) desk = {0, 0, 1024, 768};
    // A driver that shows nothing (headless runs, tests) gets the picture at
    // its own size when it fits: scaling it up every frame is work nobody sees.
    if (host.opt.scale == 0) {
        const char* driver = SDL_GetCurrentVideoDriver();
        bool unseen = driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
        if (unseen && plat.vga_an <= desk.w && plat.vga_al <= desk.h) host.opt.scale = 1;
    }
    if (host.opt.scale > 0) {
        // A factor larger than the desktop would put the picture off screen.
        int dw, dh;
        display_shape(plat.vga_an, plat.vga_al, host.opt.aspect, &dw, &dh);
        // The largest whole factor that fits the full desktop, at least 1. For a 640 x 480 picture
        // on 1366 x 728 it is min(2, 1) = 1.
        int fit = std::max(std::min(desk.w / dw, desk.h / dh), 1);
        if (host.opt.scale > fit) {
            if (first)
                std::fprintf(stderr, "kemdx: scale %d does not fit the desktop (%d x %d); using %d\n",
                             host.opt.scale, desk.w, desk.h, fit);
            host.opt.scale = fit;
        }
    }
    int ww, wh;
    window_size(desk.w, desk.h, plat.vga_an, plat.vga_al, host.opt, &ww, &wh);

    if (first) {
        host.window = SDL_CreateWindow(caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ww, wh,
                                       SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE);
        if (!host.window) no_window("window");
    } else {
        // Full screen is left before the resize so that the new size applies to the window. fsmode
        // still reapplies full screen below.
        if (SDL_GetWindowFlags(host.window) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(host.window, 0);
        SDL_SetWindowSize(host.window, ww, wh);
        SDL_SetWindowPosition(host.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    SDL_SetWindowTitle(host.window, caption);
    // If going full screen fails, fsmode drops to 0 so the state matches the window.
    if (plat.fsmode == 1 && SDL_SetWindowFullscreen(host.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        plat.fsmode = 0;

    if (!host.renderer) {
        // Vsync paces presentation only; the game keeps its own clock. Fast
        // runs never wait for the display.
        bool want_vsync = host.opt.vsync && !plat.fast;
        // Renderer flags are tried in this order. The vsync entry is skipped when vsync is not
        // wanted. host.vsync records whether the renderer that was created presents with vsync,
        // and splash_wait relies on it.
        const Uint32 tries[] = {SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC, SDL_RENDERER_ACCELERATED,
                                SDL_RENDERER_SOFTWARE};
        for (Uint32 f : tries) {
            if (!want_vsync && (f & SDL_RENDERER_PRESENTVSYNC)) continue;
            host.renderer = SDL_CreateRenderer(host.window, -1, f);
            if (host.renderer) {
                host.vsync = (f & SDL_RENDERER_PRESENTVSYNC) != 0;
                break;
            }
        }
        if (!host.renderer) no_window("renderer");
    }
    // The renderer is kept across mode changes. The texture is only rebuilt when the game
    // resolution changes.
    if (!host.texture || host.tex_w != plat.vga_an || host.tex_h != plat.vga_al) {
        if (host.texture) SDL_DestroyTexture(host.texture);
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        host.texture = SDL_CreateTexture(host.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                         plat.vga_an, plat.vga_al);
        if (!host.texture) no_window("picture");
        SDL_SetTextureScaleMode(host.texture, SDL_ScaleModeNearest);
        host.tex_w = plat.vga_an;
        host.tex_h = plat.vga_al;
    }
    update_layout();
    SDL_StartTextInput();

    // The mouse position starts at the middle of the new picture.
    plat.m_x = static_cast<float>(plat.vga_an) * 0.5f;
    plat.m_y = static_cast<float>(plat.vga_al) * 0.5f;
    // Draws the splash into the new window while the splash time lasts.
    if (plat.splashtime > 0) show_splash();
}

void rvmode() {
    if (host.window && (SDL_GetWindowFlags(host.window) & SDL_WINDOW_FULLSCREEN)) toggle_fullscreen();
}

// Returns 1 on success. A failed exit leaves fsmode as it was, while a failed entry sets it to 0.
// The layout and palette are rebuilt either way.
int toggle_fullscreen() {
    if (!host.window) return 0;
    int ok;
    if (SDL_GetWindowFlags(host.window) & SDL_WINDOW_FULLSCREEN) {
        ok = SDL_SetWindowFullscreen(host.window, 0) == 0;
        if (ok) plat.fsmode = 0;
    } else {
        ok = SDL_SetWindowFullscreen(host.window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
        plat.fsmode = ok ? 1 : 0;
    }
    update_layout();
    set_dac();
    return ok;
}

void set_dac() {
    // During the splash pal32 is left alone. splash_wait calls set_dac once the splash ends.
    if (plat.splashtime > 0 || !host.window) return;
    for (int k = 0; k < 256; k++) {
        const std::uint8_t* c = &plat.dac[3 * k];
        // Each DAC component is masked to 6 bits and then multiplied by 4, giving 0 to 252 in
        // ARGB8888.
        plat.pal32[k] = 0xFF000000u | (static_cast<std::uint32_t>(c[0] & 63) * 4 << 16) |
                        (static_cast<std::uint32_t>(c[1] & 63) * 4 << 8) | (static_cast<std::uint32_t>(c[2] & 63) * 4);
    }
}

namespace {

void convert_row(const std::uint8_t* s, int w, const std::uint32_t* pal, std::uint32_t* d) {
    int x = 0;
    // Reads 8 index bytes per step through memcpy, with no unaligned load. The remaining pixels go
    // one at a time; w = 321 gives 40 steps and 1 single pixel.
    for (; x + 8 <= w; x += 8) {
        std::uint64_t v;
        std::memcpy(&v, s + x, 8);
        d[x + 0] = pal[v & 0xFF];
        d[x + 1] = pal[(v >> 8) & 0xFF];
        d[x + 2] = pal[(v >> 16) & 0xFF];
        d[x + 3] = pal[(v >> 24) & 0xFF];
        d[x + 4] = pal[(v >> 32) & 0xFF];
        d[x + 5] = pal[(v >> 40) & 0xFF];
        d[x + 6] = pal[(v >> 48) & 0xFF];
        d[x + 7] = pal[v >> 56];
    }
    for (; x < w; x++) d[x] = pal[s[x]];
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight palette lookups per instruction where the processor has them.
__attribute__((target("avx2"))) void convert_row_avx2(const std::uint8_t* s, int w, const std::uint32_t* pal,
                                                      std::uint32_t* d) {
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        // Eight index bytes are widened to eight 32-bit indices. A gather with scale 4 then reads
        // the matching palette words.
        __m256i idx = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + x)));
        __m256i px = _mm256_i32gather_epi32(reinterpret_cast<const int*>(pal), idx, 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), px);
    }
    for (; x < w; x++) d[x] = pal[s[x]];
}
// Checked once at static initialisation rather than per frame.
const bool has_avx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

void convert_frame(const std::uint8_t* src, int w, int h, const std::uint32_t* pal, std::uint32_t* dst,
                   int dst_pitch) {
    for (int y = 0; y < h; y++) {
        const std::uint8_t* s = src + static_cast<size_t>(y) * static_cast<size_t>(w);
        // dst_pitch is counted in pixels, so destination rows may be longer than w, as texture
        // rows can be.
        std::uint32_t* d = dst + static_cast<size_t>(y) * static_cast<size_t>(dst_pitch);
#if defined(__x86_64__) && defined(__GNUC__)
        if (has_avx2) {
            convert_row_avx2(s, w, pal, d);
            continue;
        }
#endif
        convert_row(s, w, pal, d);
    }
}

void volcadosdl(const std::uint8_t* buffer) {
    if (!host.window) {
        // The window opens lazily on the first frame shown.
        svmode();
        set_dac();
    }
    size_t n = static_cast<size_t>(plat.vga_an) * static_cast<size_t>(plat.vga_al);
    // Copies the frame, and the palette it was shown with, for show_again. This only happens when
    // shown is sized for the current mode and the buffer is not shown itself.
    if (plat.shown.size() == n && buffer != plat.shown.data()) {
        std::memcpy(plat.shown.data(), buffer, n);
        for (int k = 0; k < 256; k++) {
            // This undoes set_dac: pal32 holds the component * 4 shifted by 16, so shifting right
            // by 18 and masking to 6 bits gives the component back.
            plat.shown_dac[3 * k] = static_cast<std::uint8_t>((plat.pal32[k] >> 18) & 63);
            plat.shown_dac[3 * k + 1] = static_cast<std::uint8_t>((plat.pal32[k] >> 10) & 63);
            plat.shown_dac[3 * k + 2] = static_cast<std::uint8_t>((plat.pal32[k] >> 2) & 63);
        }
        plat.shown_valid = true;
    }
    present(buffer);
}

void show_again() {
    // Redraws the last frame kept by volcadosdl, but never while the splash is up.
    if (plat.shown_valid && plat.splashtime <= 0) present(plat.shown.data());
}

void volcado() {
    if (plat.copia.size() < static_cast<size_t>(plat.vga_an) * static_cast<size_t>(plat.vga_al)) return;
    std::int32_t shift = *plat.in.shift_state;
    // Bits 4 and 8 of the shift state must both be set for the Ctrl+Alt key actions below.
    bool ctrl_alt = (shift & 4) && (shift & 8);
    if (ctrl_alt && plat.key[11]) {
        if (!plat.recording) plat.record_failure_told = false;
        plat.recording = 1;
    }
    if (ctrl_alt && plat.key[10]) plat.recording = 0;
    if (plat.recording) {
        plat.framecount++;
        // A frame is recorded every fps/6 frames, for example every 4th frame at 24 fps. An fps
        // under 6 makes every frame due.
        std::int32_t every = *plat.in.fps / 6;
        bool due = every <= 0 || plat.framecount % every == 0;
        // Due frames from 6 to 30007 are recorded. A frame past 30000 that is not recorded sets
        // alt_x.
        if (due && plat.framecount >= 6 && plat.framecount <= 30007)
            record_frame(plat.copia.data(), plat.framecount);
        else if (plat.framecount > 30000)
            plat.alt_x = 1;
    }
    if (ctrl_alt && plat.key[25]) {
        snapshot(plat.copia.data());
        // Waiting for release stops a held key from repeating the action on every frame.
        wait_key_release(25);
    }
    if ((shift & 8) && plat.key[28]) {
        toggle_fullscreen();
        wait_key_release(28);
    }
    volcadosdl(plat.copia.data());
    // Cleared only after the frame has been presented, then init_volcado runs.
    plat.fli_palette_update = 0;
    init_volcado();
}

void window_to_game(int wx, int wy, int* gx, int* gy) {
    const Rect& d = host.dest;
    if (d.w < 1 || d.h < 1) {
        *gx = wx;
        *gy = wy;
        return;
    }
    // Points are turned into pixels, then the letterbox offset is removed. The result is scaled to
    // game pixels, with floor taking points left of or above the picture to negative values. With
    // dest x 160 and w 1600 for 320 wide, pixel 170 gives (10 * 320) / 1600 = 2.
    double px = wx * static_cast<double>(host.px_per_point_x) - d.x;
    double py = wy * static_cast<double>(host.px_per_point_y) - d.y;
    *gx = static_cast<int>(std::floor(px * plat.vga_an / d.w));
    *gy = static_cast<int>(std::floor(py * plat.vga_al / d.h));
}

void game_to_window(int gx, int gy, int* wx, int* wy) {
    const Rect& d = host.dest;
    if (d.w < 1 || d.h < 1 || plat.vga_an < 1 || plat.vga_al < 1) {
        *wx = gx;
        *wy = gy;
        return;
    }
    // The middle of the game pixel, so that reading it back gives the same pixel.
    double px = d.x + (gx + 0.5) * d.w / plat.vga_an;
    // Round trip: gx 2 gives 160 + 2.5 * 5 = 172.5, which becomes 172. Reading 172 back gives 12 *
    // 320 / 1600 = 2.4, and floor gives 2.
    double py = d.y + (gy + 0.5) * d.h / plat.vga_al;
    *wx = static_cast<int>(px / host.px_per_point_x);
    *wy = static_cast<int>(py / host.px_per_point_y);
}

}  // namespace kemdx::platform
