// Key events through the host frame's drain (see the header).
#include "tests/support/host_key_events.h"

#include <SDL.h>

#include "host/frame/host_overlay.h"

namespace psx_test {

bool push_host_key(int32_t key, uint16_t mods, bool repeat) {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.sym = key;
    ev.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    ev.key.keysym.mod = mods;
    ev.key.repeat = repeat ? 1 : 0;
    return SDL_PushEvent(&ev) == 1 && drain_host_events();
}

}  // namespace psx_test
