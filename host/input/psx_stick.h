// Local pad view pieces: SDL stick axes to DualShock bytes (radial deadzone, anti-deadzone) and
// the mapped gamepad reads (buttons, sticks, d-pad) through the input.ini maps. Main thread.
#pragma once
#include <SDL.h>
#include <stdint.h>

struct PlayerInput;

// The player's anti-deadzone (stick units the smallest deflection is lifted to).
int psx_stick_anti_deadzone(void);
void psx_stick_set_anti_deadzone(int anti);
// Player 1's buttons the host frame's direct shortcuts own this frame: the pad does not see them.
uint32_t psx_stick_p1_claimed(void);
void psx_stick_set_p1_claimed(uint32_t buttons);

void psx_stick_to_dualshock(int x, int y, int dz, int anti, uint8_t* out_x, uint8_t* out_y);
uint8_t psx_stick_axis_to_byte(int v, int dz, int anti);
uint16_t pad_buttons_for(const PlayerInput& p, int player, bool analog);
void pad_sticks_for(const PlayerInput& p, int player, uint8_t out[4], bool twist);
bool controller_mapped_dpad_active(const PlayerInput& p, SDL_GameController* pad, int deadzone);
uint16_t pad_from_keyboard(int player);
// Any-input (development) mode: every connected gamepad drives player 1. The buttons of all of
// them ANDed (each through the map of its own GUID, input.ini's deadzone, no claimed buttons),
// and each stick pair that some gamepad deflects (later gamepads win). Gamepads that are not
// open yet are opened and kept open until dev_any_close_all.
uint16_t dev_any_controller_buttons(bool analog);
void dev_any_controller_sticks(uint8_t sticks[4]);
void dev_any_close_all(void);
// Whether a gamepad's left stick radius exceeds the deadzone; the same over every connected pad.
bool input_left_stick_deflected(SDL_GameController* pad, int deadzone);
bool dev_any_left_stick_deflected(int deadzone);
// Whether any button of any connected gamepad is down (opened as the any-input mode opens them).
bool psx_stick_any_gamepad_button_down(void);
// The raw SDL axis value (axis 0..5) of player 1's open gamepad, 0 without one; a host callback
// that nothing in this build installs.
int p1_host_axis_value(void* user, int axis);
// Keyboard state source (SDL's by default) and whether the game window has focus; tests replace.
void psx_stick_set_keyboard_source(const uint8_t* (*source)(void));
bool psx_stick_window_focused(void);
// The host frame says whether a game window exists (input then needs its focus).
void psx_stick_set_window_present(bool present);
// No game window again; the keyboard source and the maps are wiring and settings and stay.
void psx_stick_reset(void);
const uint8_t* psx_stick_keyboard(void);
