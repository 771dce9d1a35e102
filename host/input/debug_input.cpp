// Debug host input injection (see the header).
#include "host/input/debug_input.h"

#include <SDL.h>

#include "host/input/player_devices.h"
#include "host/input/player_devices_internal.h"
#include "host/video/video_startup.h"

namespace {

// Resolves a name through SDL or takes a position, fills in SDL events by hand and pushes them on
// SDL's queue. The key and button calls return 0 before building an event when SDL does not know
// the name. The mouse call pushes two or three events whose order matters. Keyboard and mouse
// events carry the ID of the video window, or 0 while there is none.
Uint32 window_id() { return video_window().sdl_window ? SDL_GetWindowID(video_window().sdl_window) : 0; }

// SDL_PushEvent answers 1 queued, 0 filtered, negative on error: only 1 counts.
int push(SDL_Event* e) { return SDL_PushEvent(e) == 1 ? 1 : 0; }

}  // namespace

extern "C" int psx_debug_push_host_key(const char* name, int pressed, uint16_t mods) {
    const SDL_Scancode sc = SDL_GetScancodeFromName(name ? name : "");
    if (sc == SDL_SCANCODE_UNKNOWN) return 0;
    SDL_Event e{};
    e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.timestamp = SDL_GetTicks();
    e.key.windowID = window_id();
    e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = 0;
    e.key.keysym.scancode = sc;
    // The key code is derived from the scancode under the current keyboard layout, so a handler
    // can match on either.
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = mods;
    return push(&e);
}

extern "C" int psx_debug_push_host_button(const char* name, int pressed) {
    const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name ? name : "");
    if (b == SDL_CONTROLLER_BUTTON_INVALID) return 0;
    SDL_Event e{};
    e.type = pressed ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.timestamp = SDL_GetTicks();
    // The event names the first player's pad as its source, or -1 when that slot has no gamepad.
    e.cbutton.which = g_players[0].gamepad ? g_players[0].instance : -1;
    e.cbutton.button = Uint8(b);
    e.cbutton.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    return push(&e);
}

extern "C" int psx_debug_push_host_mouse(float x, float y, int wheel) {
    const Uint32 win = window_id();
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.timestamp = SDL_GetTicks();
    m.motion.windowID = win;
    m.motion.x = int(x);
    m.motion.y = int(y);
    // Motion goes first so the pointer is at (x, y) before the wheel step or click arrives; if it
    // is refused, nothing more is queued.
    if (!push(&m)) return 0;
    if (wheel != 0) {
        SDL_Event w{};
        w.type = SDL_MOUSEWHEEL;
        w.wheel.timestamp = SDL_GetTicks();
        w.wheel.windowID = win;
        w.wheel.y = wheel;
        w.wheel.preciseY = float(wheel);
        w.wheel.mouseX = int(x);
        w.wheel.mouseY = int(y);
        w.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        return push(&w);
    }
    SDL_Event b{};
    b.button.timestamp = SDL_GetTicks();
    b.button.windowID = win;
    b.button.button = SDL_BUTTON_LEFT;
    b.button.clicks = 1;
    b.button.x = int(x);
    b.button.y = int(y);
    b.type = SDL_MOUSEBUTTONDOWN;
    b.button.state = SDL_PRESSED;
    const int down = push(&b);
    b.type = SDL_MOUSEBUTTONUP;
    b.button.state = SDL_RELEASED;
    const int up = push(&b);
    // The release is pushed even when the press was refused; the result is 1 when both were
    // queued.
    return down && up;
}
