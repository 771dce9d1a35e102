// Per-frame pad sampling: turns the local player's devices into the console pad on port 1 once
// per host frame (twice with low-latency input), in a fixed order of sources (replay, override,
// negCon mapping, the resolved pad, PS1 mouse, GunCon), plus the PSX_HOLD_PADS hold.
#pragma once
#include <stdint.h>

struct PsxNetPad {
    uint16_t buttons;
    uint8_t lx, ly, rx, ry;
    uint8_t type;   // 0 digital, 1 analog, 2 JogCon, 3 negCon-style
    uint8_t valid;
};
static_assert(sizeof(PsxNetPad) == 8, "PsxNetPad is 8 bytes");

extern uint32_t g_savestate_input_guard_min_until;
extern uint32_t g_savestate_input_guard_max_until;
extern uint16_t g_replay_p1_buttons;
extern uint8_t g_replay_p1_sticks[4];
extern bool g_headless;
extern double g_mouse_sensitivity;

extern "C" {
void sample_pad_into_sio(int override_word);
void apply_input_override_to_sio(uint16_t word);
void apply_replay_p1_to_sio(void);
void env_pad_hold_apply(void);
}

bool capture_pad_slot_view(int player, PsxNetPad* out, bool suppress, bool host_view);
bool dev_any_input_enabled(void);
// Post-load input guard (shared with the external-pad pipeline and the live mode toggle).
bool pad_sampling_guard_holds(void);
void pad_sampling_arm_guard(void);
// Forget the parsed PSX_HOLD_PADS and all sampling state (tests).
void pad_sampling_reset(void);
