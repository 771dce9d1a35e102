// Per-frame pad sampling and the local pad view (see pad_sampling.h). Main thread, inside the
// host frame; SDL input state is read directly. Port 2 is only written by replays, input
// routes and the environment hold.
#include "host/pad_sampling.h"

#include <SDL.h>
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "host/input_ini.h"
#include "host/leastform_input_neighbours.h"
#include "host/leastform_input_pad_ext.h"
#include "host/player_devices.h"
#include "host/psx_keybinds.h"
#include "host/psx_stick.h"
#include "host/sio.h"

// Feeds console port 1 from the local player's devices, with button words active low (0xFFFF is
// nothing pressed) and stick bytes centred on 0x80. sample_pad_into_sio takes the first source
// that applies: the replay, an override word, then either the negCon mapping or the resolved pad;
// a mouse or GunCon is written last. capture_pad_slot_view instead returns the player's pad as a
// value and writes no port. The guard deadlines, parsed environment switches and mouse fractions
// persist between calls until pad_sampling_reset.
uint32_t g_savestate_input_guard_min_until = 0;
// Both deadlines are SDL tick values; 0 here means that no guard is armed.
uint32_t g_savestate_input_guard_max_until = 0;
uint16_t g_replay_p1_buttons = 0xFFFF;
uint8_t g_replay_p1_sticks[4] = {0x80, 0x80, 0x80, 0x80};
bool g_headless = false;
double g_mouse_sensitivity = 1.0;

namespace {

int s_hold_parsed = 0, s_hold_ports = 0;
unsigned s_hold_words[2] = {0xFFFF, 0xFFFF};
// -1 until PSX_DEV_INPUT has been read, then the cached 0 or 1.
int s_any_input = -1;
double g_mouse_frac[2] = {0, 0};

// Scales 0..32767 to 0..255, rounding to nearest by adding half the divisor: 16384 gives 4194303 /
// 32767 = 128. Negative values become 0.
uint8_t trigger_byte(int v) {
    if (v <= 0) return 0;
    if (v >= 32767) return 255;
    return (uint8_t)((v * 255 + 16383) / 32767);
}

void negcon_mapping(const PlayerInput& p) {
    if (pad_sampling_guard_holds()) {
        sio_set_negcon_state(0, 0xFFFF, 0x80, 0, 0, 0);
        return;
    }
    uint16_t buttons = 0xFFFF;
    if (p.kind == PLAYER_DEVICE_KEYBOARD) buttons = pad_from_keyboard(1);
    else if (p.kind == PLAYER_DEVICE_GAMEPAD) buttons = pad_buttons_for(p, 1, true);
    uint8_t sticks[4];
    pad_sticks_for(p, 1, sticks, true);
    uint8_t i = 0, ii = 0;
    if (p.kind == PLAYER_DEVICE_GAMEPAD && p.gamepad) {
        i = trigger_byte(SDL_GameControllerGetAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
        ii = trigger_byte(SDL_GameControllerGetAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    }
    // A pressed button overrides its trigger's travel, so a trigger at 128 still reports 255. This
    // is also the only way a keyboard reaches these two analog values.
    if (!(buttons & 0x4000)) i = 255;
    if (!(buttons & 0x8000)) ii = 255;
    uint8_t l = !(buttons & 0x0400) ? 255 : 0;
    sio_set_negcon_state(0, buttons, sticks[0], i, ii, l);
}

void mouse_sample() {
    int dx = 0, dy = 0;
    // SDL returns the motion since the previous call and clears it. Reading before the mode check
    // discards movement made while the mouse was not captured, so it cannot arrive later as a
    // jump.
    Uint32 b = SDL_GetRelativeMouseState(&dx, &dy);
    if (SDL_GetRelativeMouseMode()) {
        int out[2];
        int in[2] = {dx, dy};
        for (int k = 0; k < 2; k++) {
            // The fraction lost to truncation carries into the next frame. At sensitivity 0.5, a
            // motion of 1 gives 0 and keeps 0.5; the next 1 makes 1.0 and sends 1.
            double v = in[k] * g_mouse_sensitivity + g_mouse_frac[k];
            out[k] = (int)trunc(v);
            g_mouse_frac[k] = v - out[k];
        }
        sio_mouse_add_motion(0, out[0], out[1]);
        sio_set_mouse_buttons(0, (b & 1) ? 1 : 0, (b & 4) ? 1 : 0);
    } else {
        // Without capture the buttons are released too, otherwise one held at that moment would
        // stay down.
        g_mouse_frac[0] = g_mouse_frac[1] = 0;
        sio_mouse_clear_motion(0);
        sio_set_mouse_buttons(0, 0, 0);
    }
}

}  // namespace

bool pad_sampling_guard_holds(void) {
    if (!g_savestate_input_guard_max_until) return false;
    uint32_t now = SDL_GetTicks();
    // The signed difference keeps the comparison right when the 32-bit tick counter wraps: now 5
    // against a deadline of 0xFFFFFFF0 gives 21, so the deadline has passed.
    if ((int32_t)(now - g_savestate_input_guard_max_until) >= 0) {
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        return false;
    }
    // Before the minimum deadline the guard holds unconditionally; between the two, only while
    // savestate_input_guard_active reports it.
    if ((int32_t)(now - g_savestate_input_guard_min_until) < 0) return true;
    return savestate_input_guard_active() != 0;
}

void pad_sampling_arm_guard(void) {
    uint32_t now = SDL_GetTicks();
    g_savestate_input_guard_min_until = now + 90;
    g_savestate_input_guard_max_until = now + 700;
    // The sum can wrap to exactly 0, which would read as unarmed.
    if (!g_savestate_input_guard_max_until) g_savestate_input_guard_max_until = 1;
}

// Trims and lowercases the variable once, so " On " counts as on; unset or other text is off.
// Later changes to the environment go unnoticed until a reset.
bool dev_any_input_enabled(void) {
    if (s_any_input < 0) {
        const char* v = getenv("PSX_DEV_INPUT");
        std::string t = v ? v : "";
        while (!t.empty() && isspace((unsigned char)t.back())) t.pop_back();
        while (!t.empty() && isspace((unsigned char)t.front())) t.erase(0, 1);
        for (char& c : t) c = (char)tolower((unsigned char)c);
        s_any_input = (t == "1" || t == "true" || t == "yes" || t == "on") ? 1 : 0;
    }
    return s_any_input == 1;
}

// The local pad view; mod controller policies are not installed in this build, so the mode is
// the player's own (or the port's in live mode).
bool capture_pad_slot_view(int player, PsxNetPad* out, bool suppress, bool host_view) {
    *out = PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 0};
    // A false return leaves the neutral pad with valid 0 in out; replay_frame_boundary relies on
    // this, since it uses the fields without checking the result.
    if (player != 0) return false;
    const PlayerInput& p = g_players[0];
    bool any = dev_any_input_enabled();
    if (!any && p.kind == PLAYER_DEVICE_NONE) return false;
    if (p.kind == PLAYER_DEVICE_MOUSE || p.kind == PLAYER_DEVICE_GUNCON) return false;
    int mode;
    // 1 is analog and 2 digital. In live mode the port's current state decides, and a pad in
    // config mode counts as analog.
    if (live_pad_mode(0)) mode = (sio_get_pad_analog(0) == 1 || sio_get_pad_config_mode(0)) ? 1 : 2;
    else if (sio_pad_on_multitap(0) && !sio_get_multitap_analog()) mode = 2;
    else mode = p.pad_mode == 1 ? 1 : 2;
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    if (mode == 1 || p.wheel || host_view) pad_sticks_for(p, 1, sticks, false);
    bool analog_buttons;
    if (p.wheel) {
        out->type = 2;
        analog_buttons = true;
    } else if (mode == 1) {
        out->type = 1;
        analog_buttons = true;
    } else {
        out->type = 0;
        analog_buttons = host_view;
    }
    // Suppressed input still reports a valid pad of the right type, but with released buttons and
    // centred sticks.
    if (suppress) {
        out->valid = 1;
        return true;
    }
    uint16_t buttons = 0xFFFF;
    if (p.kind == PLAYER_DEVICE_KEYBOARD) buttons = pad_from_keyboard(1);
    else if (p.kind == PLAYER_DEVICE_GAMEPAD) buttons = pad_buttons_for(p, 1, analog_buttons);
    // With active-low words, AND merges presses: 0xFFFE & 0xFFFD gives 0xFFFC, both buttons down.
    if (p.kind != PLAYER_DEVICE_KEYBOARD) buttons &= pad_from_keyboard(1);
    if (mode == 1 || host_view) {
        const uint8_t* keys = psx_stick_keyboard();
        if (keys && psx_stick_window_focused()) psx_keybinds_sticks(keys, 1, sticks);
    } else if (!p.wheel) {
        sticks[0] = sticks[1] = sticks[2] = sticks[3] = 0x80;
    }
    out->buttons = buttons;
    out->lx = sticks[0];
    out->ly = sticks[1];
    out->rx = sticks[2];
    out->ry = sticks[3];
    out->valid = 1;
    return true;
}

extern "C" {

// Port 2 is neutralised as well, so nothing written there earlier stays held during a replay.
void apply_replay_p1_to_sio(void) {
    sio_set_pad_state_slot(1, 0xFFFF);
    sio_set_pad_sticks(1, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_state_slot(0, g_replay_p1_buttons);
    sio_set_pad_sticks(0, g_replay_p1_sticks[0], g_replay_p1_sticks[1], g_replay_p1_sticks[2],
                       g_replay_p1_sticks[3]);
}

void apply_input_override_to_sio(uint16_t word) {
    if (input_route_session_release_dualshock(word)) return;
    if (input_route_session_owns_ports()) {
        sio_set_pad_state_slot(0, word);
        sio_set_pad_type(0, 0, 0x80, 0x80, 0x80, 0x80);
        return;
    }
    if (replay_session_owns_p1()) {
        apply_replay_p1_to_sio();
        return;
    }
    const PlayerInput& p = g_players[0];
    sio_set_pad_state_slot(0, word);
    bool analog = (p.kind == PLAYER_DEVICE_NONE && dev_any_input_enabled()) ? true : p.pad_mode == 1;
    uint8_t lx = 0x80, ly = 0x80;
    if (analog) {
        // The direction bits are pushed to full stick deflection: 0xFFDF gives lx 0xFF and ly
        // 0x80. If opposites are both pressed, 0x0020 wins over 0x0080 and 0x0040 over 0x0010.
        lx = !(word & 0x0020) ? 0xFF : (!(word & 0x0080) ? 0x00 : 0x80);
        ly = !(word & 0x0040) ? 0xFF : (!(word & 0x0010) ? 0x00 : 0x80);
    }
    sio_set_pad_sticks(0, lx, ly, 0x80, 0x80);
    sio_request_pad_type(0, p.wheel ? 2 : (analog ? 1 : 0));
}

void sample_pad_into_sio(int override_word) {
    if (replay_session_owns_p1()) {
        apply_replay_p1_to_sio();
        return;
    }
    // Negative means no override. 0 is a real word, with every button pressed.
    if (override_word >= 0) {
        psx_local_mouse_reset();
        apply_input_override_to_sio((uint16_t)override_word);
        return;
    }
    const PlayerInput& p = g_players[0];
    if (sio_get_port_device(0) == 2) {
        negcon_mapping(p);
    } else {
        PadExtCallbacks table{nullptr};
        PsxNetPad pad;
        if (pad_ext_resolve(&table, 0, &pad)) {
            if (live_pad_mode(0)) psx_pad_update_input(0, &pad);
            else psx_pad_apply_to_sio(0, &pad);
        }
    }
    if (g_headless) return;
    if (p.kind == PLAYER_DEVICE_MOUSE) mouse_sample();
    // GunCon aiming needs the game window and the display range; the host frame owns both and
    // is not built here, so the gun reports "no light" until it is.
    if (p.kind == PLAYER_DEVICE_GUNCON) sio_set_guncon_state(0, 0xFFFF, 1, 10);
}

void env_pad_hold_apply(void) {
    if (!s_hold_parsed) {
        s_hold_parsed = 1;
        const char* v = getenv("PSX_HOLD_PADS");
        int n = v ? sscanf(v, "%x,%x", &s_hold_words[0], &s_hold_words[1]) : 0;
        // sscanf returns -1 for an empty string, which must count as no ports. "bfff" alone holds
        // port 1 only; port 2 is connected only when both words parse.
        s_hold_ports = n > 0 ? n : 0;
        if (s_hold_ports > 0) printf("ambertide: PSX_HOLD_PADS %d port(s)\n", s_hold_ports);
    }
    if (replay_session_owns_p1() || s_hold_ports == 0) return;
    sio_set_pad_state_slot(0, (uint16_t)s_hold_words[0]);
    if (s_hold_ports == 2) {
        sio_connect_pad(1);
        sio_set_pad_state_slot(1, (uint16_t)s_hold_words[1]);
    }
}

}  // extern "C"

// The replay words and the mouse sensitivity keep their values.
void pad_sampling_reset(void) {
    s_hold_parsed = 0;
    s_hold_ports = 0;
    s_hold_words[0] = s_hold_words[1] = 0xFFFF;
    s_any_input = -1;
    g_mouse_frac[0] = g_mouse_frac[1] = 0;
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    g_headless = false;
}
