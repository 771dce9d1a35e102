// The local mouse: a mod's mouse policy over the real SDL mouse and the game window (one policy
// object for the process), the per-frame fold of its right-stick answer into player 1's pad, and
// the rule for when the host allows local mouse input at all. Main thread only.
#pragma once
#include <SDL.h>
#include <stdint.h>

#include "mods/mod_plugin_api.h"

extern "C" {
// 1 when installed; a second policy, a null or malformed record is refused with a line on
// standard error.
int psx_mod_set_local_mouse_policy(const DAREruMousePolicy* policy);
// 0 or 1; 0 also when no policy is installed.
int psx_mod_set_local_mouse_persistent_capture(int enabled);
int psx_mod_set_local_mouse_capture_across_transitions(int enabled);
int psx_local_mouse_installed(void);
// Ends a capture (save states, panels, device changes, override frames).
void psx_local_mouse_reset(void);
// Forgets the policy (session reset and shutdown).
void psx_local_mouse_clear(void);
// Once per host frame, before sampling.
void psx_local_mouse_begin(SDL_Window* window, int live);
// Every SDL event before the hotkeys; true when the mouse policy took it.
bool psx_local_mouse_event(const SDL_Event* event);
// The pad pipeline's fold: the policy may replace the right stick.
void psx_local_mouse_pad(int valid, int analog, uint16_t buttons, uint8_t* right_x, uint8_t* right_y);
// Whether the host allows local mouse input this frame (`override_word` >= 0: an override drives
// the pad).
bool local_mouse_live(int override_word);
}
