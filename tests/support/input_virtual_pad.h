// SDL virtual gamepads for the input tests: attach, set state, and record the rumble requests
// the runtime sends (SDL itself sends the stop when a rumble's duration runs out).
#pragma once
#include <SDL.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace input_test {

struct RumbleCall {
    uint16_t low, high;
};

struct VirtualPad {
    int device_index = -1;
    SDL_Joystick* joy = nullptr;  // our own handle, for setting state
    std::vector<RumbleCall> rumble;
};

// SDL video (dummy driver), joystick and game controller subsystems, started where missing;
// pad input is read without window focus. Call before each case: SDL may have been quit since.
void sdl_test_init();
// Attaches a virtual game controller with the given name; the pad is opened for state writes.
// set_axis takes game-controller values (triggers 0..32767).
VirtualPad* attach_pad(const char* name);
void detach_pad(VirtualPad* pad);
void set_axis(VirtualPad* pad, SDL_GameControllerAxis axis, int16_t v);
void set_button(VirtualPad* pad, SDL_GameControllerButton b, bool down);
std::string guid_text(VirtualPad* pad);

}  // namespace input_test
