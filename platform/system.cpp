// Host start-up, the clock and the joystick.
#include <SDL.h>
#include <strings.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace kemdx::platform {

Platform plat;
Host host;

namespace {
// Termination signals: the first asks the frame loop to end the game; the
// loop answers at its next turn. A second signal, or a first one left
// unanswered for a second (a program looping without FRAME), ends the process.
volatile std::sig_atomic_t stop_signal = 0;    // the first signal's number, 0 = none
volatile std::sig_atomic_t stop_answered = 0;

[[noreturn]] void die_by(int sig) {
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);  // blocked while its own handler runs
    std::raise(sig);
    _exit(128 + sig);
}

extern "C" void on_stop_signal(int sig) {
    if (stop_signal != 0) die_by(sig);
    stop_signal = sig;
    alarm(1);
}

extern "C" void on_alarm(int) {
    if (stop_signal != 0 && !stop_answered) die_by(stop_signal);
}

}  // namespace

int on_off_value(const char* v) {
    static const char* const on[] = {"1", "on", "yes", "true"};
    static const char* const off[] = {"0", "off", "no", "false"};
    for (const char* w : on)
        if (strcasecmp(v, w) == 0) return 1;
    for (const char* w : off)
        if (strcasecmp(v, w) == 0) return 0;
    return -1;
}

bool env_flag(const char* name, bool dflt) {
    const char* v = std::getenv(name);
    if (!v || !*v) return dflt;
    int on = on_off_value(v);
    return on < 0 ? dflt : on == 1;
}

void install_stop_signals() {
    // SDL would turn these into a quit event that a busy program never reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = on_alarm;
    sigaction(SIGALRM, &sa, nullptr);
}

bool stop_signalled() {
    if (stop_signal == 0) return false;
    if (!stop_answered) {
        stop_answered = 1;
        alarm(0);
    }
    return true;
}

namespace {
// Every subsystem but audio. Closing the audio device waits for the device's
// thread to finish the block it is mixing or sleeping through (some 70 ms on
// every exit with the dummy driver); the sound layer silences every channel
// at exit and the system closes the device with the process.
void quit_at_exit() { SDL_QuitSubSystem(SDL_WasInit(0) & ~static_cast<Uint32>(SDL_INIT_AUDIO)); }
}  // namespace

void init() {
    plat.fast = env_flag("KEMDX_FAST", false);
    const char* mf = std::getenv("KEMDX_MAX_FRAMES");
    plat.max_frames = mf ? std::strtoll(mf, nullptr, 10) : 0;
    if (plat.max_frames < 0) plat.max_frames = 0;
    plat.virtual_ms = 0;
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Video is started when the first window opens; failures here only mean no joystick.
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0) {
        plat.sdl_started = true;
        std::atexit(quit_at_exit);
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
    // In short steps, so a termination signal is answered while a slow frame
    // waits for its time (the game then ends at the end of this frame).
    while (ms > 0) {
        if (stop_signal != 0) stop_signalled();
        const std::uint32_t step = ms < 10 ? ms : 10;
        SDL_Delay(step);
        ms -= step;
    }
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
