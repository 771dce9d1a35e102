// Per-frame pad sampling: turns the local player's devices into the console pad on port 1 once
// per host frame (twice with low-latency input), in a fixed order of sources (replay, override,
// negCon mapping, the resolved pad, PS1 mouse, GunCon), plus the PSX_HOLD_PADS hold.
#pragma once
#include <stdint.h>

#include "host/input/psx_pad_apply.h"

#include "config/runtime_paths.h"  // g_headless

// What other host parts read of the sampling: the post-load input guard's window (held back until
// min_until at least, never past max_until; 0 none, SDL ticks), the replay's port-1 pad for the
// frame (buttons active low, sticks centred at 0x80), and the mouse's sensitivity.
struct PadSamplingShared {
    uint32_t guard_min_until = 0;
    uint32_t guard_max_until = 0;
    uint16_t replay_p1_buttons = 0xFFFF;
    uint8_t replay_p1_sticks[4] = {0x80, 0x80, 0x80, 0x80};
    double mouse_sensitivity = 1.0;
};
const PadSamplingShared& input_pad_sampling_shared(void);
void input_pad_sampling_set_replay_p1(uint16_t buttons, const uint8_t sticks[4]);
void input_pad_sampling_set_guard(uint32_t min_until, uint32_t max_until);  // tests
// The player's PS1-mouse sensitivity (settings.toml range 0.05..10; anything else is kept out).
void input_pad_sampling_set_mouse_sensitivity(double v);

extern "C" {
void sample_pad_into_sio(int override_word);
// A frame's input onto the ports: headless, both ports neutral under the override (or the replay's
// port 1); windowed, the sampled pad unless the override (non-negative) wins.
void input_pad_frame_to_sio(int override_word);
void apply_input_override_to_sio(uint16_t word);
void apply_replay_p1_to_sio(void);
void env_pad_hold_apply(void);
// A load's confirming key or button still held (the post-load guard then holds the pad back).
int savestate_input_guard_active(void);
}

// GunCon aim: the console position for a mouse position inside a window showing the picture
// at aspect num:den, from the display's horizontal (x1..x2) and vertical (y1..y2) ranges.
// False when the mouse lies outside the picture (the gun then reports X 1, Y 10).
bool input_guncon_aim_position(int mouse_x, int mouse_y, int win_w, int win_h, int aspect_num,
                               int aspect_den, uint32_t x1, uint32_t x2, uint32_t y1, uint32_t y2,
                               bool pal, uint16_t* out_x, uint16_t* out_y);
// The same from the GPU's live display ranges, the video standard and the display aspect.
bool input_guncon_live_aim(int mouse_x, int mouse_y, int win_w, int win_h, uint16_t* out_x, uint16_t* out_y);
// GunCon buttons from the key bindings (trigger/offscreen 0x2000, a 0x0008, b 0x4000).
uint16_t input_guncon_buttons_from_keys(const uint8_t* keys);
bool toggle_live_pad_mode(void);
int controller_policy_resolve_mode(int player, int player_number, int current_mode,
                                   const struct PadSources& sources, const struct PlayerInput& p,
                                   uint16_t buttons, const uint8_t sticks[4]);
bool capture_pad_slot_view(int player, PsxNetPad* out, bool suppress, bool host_view);
bool dev_any_input_enabled(void);
// Post-load input guard (shared with the external-pad pipeline and the live mode toggle).
bool input_pad_sampling_guard_holds(void);
void input_pad_sampling_arm_guard(void);
// Forget the parsed PSX_HOLD_PADS and all sampling state (tests).
void input_pad_sampling_reset(void);
