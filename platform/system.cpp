// Host start-up, the clock and the joystick.
#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace kemdx::platform {

Platform plat;
Host host;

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
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0) {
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

// Joystick 0 stays open whatever it offers (a stick without a hat is still a
// stick). When SDL knows it as a game controller it is read through that API
// so that its two sticks are axes 0 to 3 and its buttons keep their places.
int open_joystick() {
    if (!SDL_WasInit(SDL_INIT_JOYSTICK) || SDL_NumJoysticks() <= 0) return 0;
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) && SDL_IsGameController(0))
        plat.kempad = SDL_GameControllerOpen(0);
    plat.kemjoy = plat.kempad ? SDL_GameControllerGetJoystick(static_cast<SDL_GameController*>(plat.kempad))
                              : SDL_JoystickOpen(0);
    return 1;
}

}  // namespace kemdx::platform
