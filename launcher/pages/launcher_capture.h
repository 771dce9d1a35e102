// Binding captures and gamepad binding codes. The launcher loop hands every SDL event to
// try_capture before Dear ImGui sees it: while a page has armed a capture in the model (a pad
// input's key or button, an assist shortcut, a hotkey, a camera key) the event is taken, checked
// against what the target accepts and stored through the binding stores. The label functions
// turn the stores' gamepad codes into the texts the controller pages show. Main thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

union SDL_Event;
struct LauncherModel;

// Gamepad binding code: <= 0 unbound; 1..99 button (code - 1); 100..999 axis code / 2 - 50,
// positive when odd; >= 1000 a chord, bit i of (code - 1000) for each button i held.
int settings_pad_label(int32_t code, char* buffer, size_t size);
// The host's name of a gamepad button with the pad pages' words ("back" reads "select").
const char* settings_pad_button_label(int button);

// True when a capture is pending: the event is consumed and must go no further.
bool try_capture(LauncherModel* m, const SDL_Event* e);

// The connected pad with this instance id is at rest (no button down, every axis within
// +-7999); a pad that is gone counts as at rest.
bool launcher_input_gamepad_at_rest(int32_t instance_id);
// Bit i set for each of buttons 0..31 held on that pad.
uint32_t launcher_input_gamepad_button_mask(int32_t instance_id);
