// Host start-up, the clock, the joystick and the event pump.
#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace kemdx::platform {

Platform plat;

namespace {
bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::strcmp(v, "0") != 0;
}
}  // namespace

void init() {
    plat.fast = env_on("KEMDX_FAST");
    const char* mf = std::getenv("KEMDX_MAX_FRAMES");
    plat.max_frames = mf ? std::strtoll(mf, nullptr, 10) : 0;
    if (plat.max_frames < 0) plat.max_frames = 0;
    plat.virtual_ms = 0;
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Video is started when the first window opens; failures here only mean no joystick.
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_EVENTS | SDL_INIT_JOYSTICK) == 0) {
        plat.sdl_started = true;
        std::atexit(SDL_Quit);
    }
}

std::uint32_t ticks() {
    if (plat.fast) return static_cast<std::uint32_t>(plat.virtual_ms);
    return SDL_GetTicks();
}

void delay(std::uint32_t ms) {
    if (plat.fast) {
        plat.virtual_ms += ms;
        return;
    }
    SDL_Delay(ms);
}

int open_joystick() {
    if (!plat.sdl_started || SDL_NumJoysticks() <= 0) return 0;
    SDL_Joystick* j = SDL_JoystickOpen(0);
    if (j && SDL_JoystickNumHats(j) == 0) {
        // A joystick without a hat is not kept open, but it still counts as present.
        SDL_JoystickClose(j);
        j = nullptr;
    }
    plat.kemjoy = j;
    return 1;
}

void kbd_init() { std::memset(plat.key, 0, sizeof plat.key); }
void kbd_reset() {}

void tecla() {
    if (!plat.sdl_started) return;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_QUIT) plat.alt_x = 1;
    }
}

}  // namespace kemdx::platform
