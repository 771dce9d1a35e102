// SDL virtual gamepads for the input tests (see the header).
#include "tests/support/input_virtual_pad.h"

#include "launcher/model/launcher_debug.h"

#include <stdlib.h>
#include <string.h>

namespace input_test {

static int rumble_cb(void* userdata, Uint16 low, Uint16 high) {
    static_cast<VirtualPad*>(userdata)->rumble.push_back({low, high});
    return 0;
}

void sdl_test_init() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // Each call, not once: a video test's session end quits SDL, which drops the subsystems and
    // every hint. Without the hint SDL ignores pad input while a window lacks focus, and a window
    // another test left open would hide the virtual pads' state.
    const Uint32 want = SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;
    if ((SDL_WasInit(want) & want) != want) SDL_InitSubSystem(want);
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
}

VirtualPad* attach_pad(const char* name) {
    auto* p = new VirtualPad();
    p->device_index = launcher_debug_attach_virtual_pad(name, p, rumble_cb);
    if (p->device_index >= 0) p->joy = SDL_JoystickOpen(p->device_index);
    SDL_JoystickUpdate();
    return p;
}

void detach_pad(VirtualPad* pad) {
    if (!pad) return;
    int idx = -1;
    SDL_JoystickID id = SDL_JoystickInstanceID(pad->joy);
    for (int i = 0; i < SDL_NumJoysticks(); i++)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) idx = i;
    if (pad->joy) SDL_JoystickClose(pad->joy);
    if (idx >= 0) SDL_JoystickDetachVirtual(idx);
    SDL_JoystickUpdate();
    delete pad;
}

void set_axis(VirtualPad* pad, SDL_GameControllerAxis axis, int16_t v) {
    // The controller mapping spreads a trigger's 0..32767 over the raw axis' full range.
    int raw = v;
    if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT)
        raw = (int)(((int64_t)v * 65535 + 32766) / 32767) - 32768;  // inverse, rounded up
    SDL_JoystickSetVirtualAxis(pad->joy, axis, (Sint16)raw);
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
}

void set_button(VirtualPad* pad, SDL_GameControllerButton b, bool down) {
    SDL_JoystickSetVirtualButton(pad->joy, b, down ? 1 : 0);
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
}

std::string guid_text(VirtualPad* pad) {
    char buf[64];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(pad->joy), buf, sizeof(buf));
    return buf;
}

}  // namespace input_test
