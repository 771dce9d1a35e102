// Per-frame pad sampling and the local pad view (see pad_sampling.h). Main thread, inside the
// host frame; SDL input state is read directly. Port 2 is sampled from its own device record
// when it has one; replays, input routes and the environment hold write it too.
#include "host/input/pad_sampling.h"
#include "core/state_contents.h"
#include "host/input/input_state.h"

#include <SDL.h>
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/psx_video_timing.h"
#include "debug/debug_input.h"
#include "gpu/gpu.h"
#include "host/input/input_ini.h"
#include "host/osd/host_osd.h"
#include "state/rollback_selfcheck.h"
#include "host/input/input_route.h"
#include "host/input/local_mouse.h"
#include "host/input/netplay_start_diag.h"
#include "host/input/pad_external_input.h"
#include "host/disc/disc_tray.h"
#include "host/osd/host_ui_slots.h"
#include "menu/savestate_menu.h"
#include "state/replay_session.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "host/input/player_devices.h"
#include "host/input/player_devices_internal.h"
#include "host/input/psx_keybinds.h"
#include "host/input/psx_pad_apply.h"
#include "host/input/psx_stick.h"
#include "sio/sio.h"
#include "host/video/video_startup.h"
#include "config/runtime_paths.h"
#include "platform/text_number.h"

// Turns host input into the sio port state, with input_pad_frame_to_sio as the per-frame entry.
// sample_pad_into_sio ranks the sources: a replay first, then an override word, then the live
// devices; debug overrides are laid on top at the end. Port 1's live pad goes through
// pad_ext_resolve, which calls back into capture_pad_slot_view here, while negCon, mouse and
// GunCon write to the port directly. The load guard in g_shared holds input idle until its keys
// are let go or its time runs out. Button words are active low throughout.
static PadSamplingShared g_shared;

const PadSamplingShared& input_pad_sampling_shared(void) { return g_shared; }
void input_pad_sampling_set_replay_p1(uint16_t buttons, const uint8_t sticks[4]) {
    g_shared.replay_p1_buttons = buttons;
    memcpy(g_shared.replay_p1_sticks, sticks, 4);
}
void input_pad_sampling_set_guard(uint32_t min_until, uint32_t max_until) {
    // guard_max_until doubles as the switch: 0 means no guard.
    g_shared.guard_min_until = min_until;
    g_shared.guard_max_until = max_until;
}

namespace {

struct PadSamplingState {
    int hold_parsed = 0, hold_ports = 0;  // PSX_HOLD_PADS, parsed once
    unsigned hold_words[2] = {0xFFFF, 0xFFFF};
    int any_input = -1;                   // the any-controller mode, -1 until read
    double mouse_frac[2] = {0, 0};        // sub-count mouse motion carried to the next frame
    int debug_port2_held = 0;             // a debug client's word drove port 2 last frame
    int debug_link_held[2] = {0, 0};      // a debug client decides the port's connection
    int debug_link_was[2] = {0, 0};       // the connection it had before, given back after
};
PadSamplingState s;

uint8_t trigger_byte(int v) {
    if (v <= 0) return 0;
    if (v >= 32767) return 255;
    // 16383 is half the divisor and rounds to nearest: 16384 gives 128, where plain division would
    // give 127.
    return (uint8_t)((v * 255 + 16383) / 32767);
}

// `port` 0 or 1; the keyboard bindings are those of player port + 1.
void negcon_mapping(const PlayerInput& p, int port) {
    if (input_pad_sampling_guard_holds()) {
        // Under the guard the twist is centred at 0x80 and the pressures are 0, so the negCon
        // reads as untouched.
        sio_set_negcon_state(port, 0xFFFF, 0x80, 0, 0, 0);
        return;
    }
    uint16_t buttons = 0xFFFF;
    if (p.kind == PLAYER_DEVICE_KEYBOARD) buttons = pad_from_keyboard(port + 1);
    else if (p.kind == PLAYER_DEVICE_GAMEPAD) buttons = pad_buttons_for(p, port + 1, true);
    uint8_t sticks[4];
    pad_sticks_for(p, port + 1, sticks, true);
    uint8_t i = 0, ii = 0;
    if (p.kind == PLAYER_DEVICE_GAMEPAD && p.gamepad) {
        i = trigger_byte(SDL_GameControllerGetAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
        ii = trigger_byte(SDL_GameControllerGetAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    }
    // A pressed button outranks the trigger: with the right trigger halfway, i is 128, but bit
    // 0x4000 clear makes it 255.
    if (!(buttons & 0x4000)) i = 255;
    if (!(buttons & 0x8000)) ii = 255;
    // No axis feeds this one, so it is either 0 or 255.
    uint8_t l = !(buttons & 0x0400) ? 255 : 0;
    sio_set_negcon_state(port, buttons, sticks[0], i, ii, l);
}

void mouse_sample(int port) {
    int dx = 0, dy = 0;
    // Reading the motion also resets SDL's count, so it is done even when the mouse is free;
    // motion gathered then cannot jump in once the mouse is captured.
    Uint32 b = SDL_GetRelativeMouseState(&dx, &dy);
    if (SDL_GetRelativeMouseMode()) {
        int out[2];
        int in[2] = {dx, dy};
        for (int k = 0; k < 2; k++) {
            double v = in[k] * g_shared.mouse_sensitivity + s.mouse_frac[k];
            // At sensitivity 0.5, 3 counts make 1.5: 1 is sent and 0.5 carried, so the next 3 send
            // 2. trunc works toward zero, so motion the other way carries its remainder just the
            // same.
            out[k] = (int)trunc(v);
            s.mouse_frac[k] = v - out[k];
        }
        sio_mouse_add_motion(port, out[0], out[1]);
        // In SDL's mask 1 is the left button and 4 the right.
        sio_set_mouse_buttons(port, (b & 1) ? 1 : 0, (b & 4) ? 1 : 0);
    } else {
        s.mouse_frac[0] = s.mouse_frac[1] = 0;
        // A free mouse sends nothing: the remainder, pending motion and buttons are dropped so
        // that no press is left held.
        sio_mouse_clear_motion(port);
        sio_set_mouse_buttons(port, 0, 0);
    }
}

// Port 2's pad: its own keyboard bindings (player 2) or gamepad, its own pad type; held back
// with port 1 while a load's confirming input is still down or a host UI takes input.
void port2_pad_sample(const PlayerInput& p) {
    if (sio_get_port_device(1) == 2) return negcon_mapping(p, 1);
    const bool analog = p.pad_mode == 1 || p.wheel;
    // A wheel outranks the pad mode: type 2 for a wheel, 1 for analog, 0 for digital. valid is 1
    // from the start.
    PsxNetPad pad{0xFFFF, 0x80, 0x80, 0x80, 0x80, uint8_t(p.wheel ? 2 : (analog ? 1 : 0)), 1};
    // While held back, the neutral pad is still applied with its type, so the port stays live and
    // buttons already down are released.
    if (!input_pad_sampling_guard_holds() && !psx_host_ui_capture_active()) {
        uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
        if (p.kind == PLAYER_DEVICE_KEYBOARD) pad.buttons = pad_from_keyboard(2);
        else pad.buttons = pad_buttons_for(p, 2, analog);
        if (analog) pad_sticks_for(p, 2, sticks, false);
        pad.lx = sticks[0], pad.ly = sticks[1], pad.rx = sticks[2], pad.ry = sticks[3];
    }
    psx_pad_apply_to_sio(1, &pad);
}

// Asks the installed policy; an answer other than 1 or 2 is reported and the mode stands.
int policy_answer(const DAREruControllerPolicyQuery& q, int current_mode) {
    const uint32_t m = g_mod_controller_policy[0].callback(&q);
    if (m == 1 || m == 2) return (int)m;
    fprintf(stderr, "ambertide: mod controller policy returned invalid mode %u (player %u)\n", m,
            q.player_number);
    return current_mode;
}

SDL_Cursor* g_guncon_cursor = nullptr;
bool g_guncon_cursor_on = false;

// The aim follows the console's live display ranges and the window's display aspect, so a game
// that moves its picture (or a widescreen aspect) keeps the crosshair on target.
void guncon_sample(int port) {
    SDL_Window* win = SDL_GetMouseFocus();
    if (!win || host_osd_ui_savestate_menu_open() || psx_host_ui_capture_active() || psx_rewind_is_open() ||
        SDL_GetKeyboardFocus() != win || SDL_GetRelativeMouseMode()) {
        // The default cursor is restored once, on leaving, so a cursor set elsewhere is not
        // overwritten each frame.
        if (g_guncon_cursor_on) SDL_SetCursor(SDL_GetDefaultCursor());
        g_guncon_cursor_on = false;
        // 1, 10 is the pair this code sends for an aim off the screen.
        sio_set_guncon_state(port, 0xFFFF, 1, 10);
        return;
    }
    if (!g_guncon_cursor) g_guncon_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    if (g_guncon_cursor) SDL_SetCursor(g_guncon_cursor);
    g_guncon_cursor_on = true;
    int mx = 0, my = 0, w = 0, h = 0;
    SDL_GetMouseState(&mx, &my);
    SDL_GetWindowSize(win, &w, &h);
    const uint8_t* keys = psx_stick_keyboard();
    uint16_t buttons = input_guncon_buttons_from_keys(keys);
    uint16_t x = 1, y = 10;
    // Binding 3 just points away; binding 4 also clears bit 0x2000 in
    // input_guncon_buttons_from_keys, so one key does both.
    bool away = psx_keybinds_guncon_held(keys, 3) || psx_keybinds_guncon_held(keys, 4);
    if (away || !input_guncon_live_aim(mx, my, w, h, &x, &y)) {
        x = 1;
        y = 10;
    }
    sio_set_guncon_state(port, buttons, x, y);
}

}  // namespace

// A load's confirming key or button must not reach the game: input stays held back while the
// panel's keys, a key bound to the pad, or any gamepad button is still down.
int savestate_input_guard_active(void) {
    const uint8_t* k = psx_stick_keyboard();
    const bool keys = k && psx_stick_window_focused() &&
                      (k[SDL_SCANCODE_RETURN] || k[SDL_SCANCODE_KP_ENTER] || k[SDL_SCANCODE_SPACE] || k[SDL_SCANCODE_L]);
    const bool held = keys || pad_from_keyboard(1) != 0xFFFF || psx_stick_any_gamepad_button_down();
    // Letting go ends the guard until it is armed again, so a press right after is not held back
    // even if time remains.
    if (!held) g_shared.guard_min_until = g_shared.guard_max_until = 0;
    return held ? 1 : 0;
}

// Armed at tick 1000, the guard holds without question before 1090, then just while something is
// still down, and is over at 1700 even if a key is stuck.
bool input_pad_sampling_guard_holds(void) {
    if (!g_shared.guard_max_until) return false;
    uint32_t now = SDL_GetTicks();
    // The signed difference keeps the comparison right when the 32-bit tick count wraps.
    if ((int32_t)(now - g_shared.guard_max_until) >= 0) {
        g_shared.guard_min_until = g_shared.guard_max_until = 0;
        return false;
    }
    if ((int32_t)(now - g_shared.guard_min_until) < 0) return true;
    return savestate_input_guard_active() != 0;
}

void input_pad_sampling_arm_guard(void) {
    uint32_t now = SDL_GetTicks();
    g_shared.guard_min_until = now + 90;
    g_shared.guard_max_until = now + 700;
    // A sum that wraps to exactly 0 would read as no guard.
    if (!g_shared.guard_max_until) g_shared.guard_max_until = 1;
}

bool dev_any_input_enabled(void) {
    if (s.any_input < 0) {
        const char* v = getenv("PSX_DEV_INPUT");
        std::string t = v ? v : "";
        while (!t.empty() && isspace((unsigned char)t.back())) t.pop_back();
        while (!t.empty() && isspace((unsigned char)t.front())) t.erase(0, 1);
        for (char& c : t) c = (char)tolower((unsigned char)c);
        // The text is trimmed and lowered first, so " Yes " counts as on. The answer is kept until
        // a reset puts any_input back to -1.
        s.any_input = (t == "1" || t == "true" || t == "yes" || t == "on") ? 1 : 0;
    }
    return s.any_input == 1;
}

// The local pad view: the mode is the player's own (or the port's in live mode) unless a mod's
// controller policy decides it; with any-input every connected gamepad joins in.
bool capture_pad_slot_view(int player, PsxNetPad* out, bool suppress, bool host_view) {
    *out = PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 0};
    // out is already reset to valid 0, so a refused caller still has defined values.
    if (player != 0) return false;
    const PlayerInput& p = g_players[0];
    bool any = dev_any_input_enabled();
    if (!any && p.kind == PLAYER_DEVICE_NONE) return false;
    // These devices have their own samplers in sample_pad_into_sio and give no pad.
    if (p.kind == PLAYER_DEVICE_MOUSE || p.kind == PLAYER_DEVICE_GUNCON) return false;
    int mode;
    // In live mode the console's own pad state decides; a pad in config mode counts as analog.
    if (live_pad_mode(0)) mode = (sio_get_pad_analog(0) == 1 || sio_get_pad_config_mode(0)) ? 1 : 2;
    else if (sio_pad_on_multitap(0) && !sio_get_multitap_analog()) mode = 2;
    else mode = p.pad_mode == 1 ? 1 : 2;
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    const bool policy = g_mod_controller_policy[0].callback != nullptr;
    // The sticks are read before the mode is final because the policy is shown them; a digital
    // pad's are centred again further down, except in the host view.
    if (mode == 1 || p.wheel || policy || host_view) pad_sticks_for(p, 1, sticks, false);
    if (policy) {
        uint16_t offered = 0xFFFF;
        if (p.kind == PLAYER_DEVICE_KEYBOARD) offered = pad_from_keyboard(1);
        else if (p.kind == PLAYER_DEVICE_GAMEPAD) offered = pad_buttons_for(p, 1, true);
        const PadSources src{p.kind != PLAYER_DEVICE_NONE, true, any};
        mode = controller_policy_resolve_mode(0, 1, mode, src, p, offered, sticks);
    }
    bool analog_buttons;
    if (p.wheel) {
        out->type = 2;
        analog_buttons = true;
    } else if (mode == 1) {
        out->type = 1;
        analog_buttons = true;
    } else {
        out->type = 0;
        // The host view reads the buttons as for an analog pad while the type stays digital.
        analog_buttons = host_view;
    }
    // The type is already set, so a held-back pad stays connected and of the same kind, with
    // nothing pressed.
    if (suppress || psx_host_ui_capture_active()) {
        out->valid = 1;
        return true;
    }
    uint16_t buttons = 0xFFFF;
    if (p.kind == PLAYER_DEVICE_KEYBOARD) buttons = pad_from_keyboard(1);
    else if (p.kind == PLAYER_DEVICE_GAMEPAD) buttons = pad_buttons_for(p, 1, analog_buttons);
    // The keyboard joins a gamepad player unless it drives port 2 itself.
    if (p.kind != PLAYER_DEVICE_KEYBOARD && g_players[1].kind != PLAYER_DEVICE_KEYBOARD) buttons &= pad_from_keyboard(1);
    if (any) buttons &= dev_any_controller_buttons(analog_buttons);
    if (mode == 1 || host_view) {
        const uint8_t* keys = psx_stick_keyboard();
        if (keys && psx_stick_window_focused()) psx_keybinds_sticks(keys, 1, sticks);
        if (any) dev_any_controller_sticks(sticks);
    } else if (!p.wheel) {
        // Drops what was read for the policy alone: a digital pad must not show the game moved
        // sticks.
        sticks[0] = sticks[1] = sticks[2] = sticks[3] = 0x80;
    }
    if (psx_host_ui_capture_active()) {  // the UI may have taken input while this view was read
        buttons = 0xFFFF;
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

bool input_guncon_aim_position(int mouse_x, int mouse_y, int win_w, int win_h, int aspect_num,
                               int aspect_den, uint32_t x1, uint32_t x2, uint32_t y1, uint32_t y2,
                               bool pal, uint16_t* out_x, uint16_t* out_y) {
    if (aspect_num <= 0 || aspect_den <= 0) aspect_num = 4, aspect_den = 3;
    // Fits the picture into the window. For 4:3 in 1920x1080, h would be 1440, which is too tall,
    // so h is 1080, w 1440 and xo 240; mouse x 960 then gives fx 0.5.
    int64_t w = win_w, h = (int64_t)win_w * aspect_den / aspect_num, xo = 0, yo = 0;
    if (win_h < h) {
        h = win_h;
        w = (int64_t)win_h * aspect_num / aspect_den;
        xo = (win_w - w) / 2;
    } else {
        yo = (win_h - h) >> 1;
    }
    if (w <= 0 || h <= 0) return false;
    double fx = (double)(mouse_x - xo) / (double)w, fy = (double)(mouse_y - yo) / (double)h;
    // Points on the bars around the picture are a miss; the far edges, at exactly 1, still count.
    if (fx < 0 || fx > 1 || fy < 0 || fy > 1) return false;
    // An empty or reversed range falls back to a fixed one 2560 wide.
    if (x1 >= x2) {
        x1 = pal ? 624 : 600;
        x2 = pal ? 3184 : 3160;
    }
    // With the non-PAL fallback range and fx 0.5, 1880 * 8 / 53.693175 rounds to 280, and x
    // becomes 269.
    long x = lround((fx * (double)(x2 - x1) + x1) * 8.0 / (pal ? 53.203425 : 53.693175)) - 11;
    // The floor of 2 keeps a real aim apart from x 1, which guncon_sample sends for a miss.
    x = x > 0xFFFF ? 0xFFFF : (x < 2 ? 2 : x);
    uint32_t first = pal ? 20 : 16, last = pal ? 308 : 256;
    uint32_t base = first, span = pal ? 288 : 240;
    if (y1 < y2 && !(y1 < first && y2 < first)) {
        uint32_t b = y2 < last ? y2 : last;
        uint32_t a = y1 >= first ? (y1 < last ? y1 : last) : first;
        // A first line above the usable range measures the span from the first usable line
        // while the base stays at the display's own first line.
        if (a < b) {
            base = y1;
            span = b - a;
        }
    }
    uint32_t off = (uint32_t)(span * fy);
    // At the bottom edge fy is 1 and off equals span; one less keeps it on the last line, 239 for
    // a span of 240.
    if (off > span - 1) off = span - 1;
    *out_x = (uint16_t)x;
    *out_y = (uint16_t)(base + off);
    return true;
}

bool input_guncon_live_aim(int mouse_x, int mouse_y, int win_w, int win_h, uint16_t* out_x, uint16_t* out_y) {
    uint32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    gpu_get_crtc_debug(&x1, &x2, &y1, &y2, nullptr, nullptr);
    return input_guncon_aim_position(mouse_x, mouse_y, win_w, win_h, video_settings().aspect_num, video_settings().aspect_den,
                                     x1, x2, y1, y2, psx_video_timing_is_pal() != 0, out_x, out_y);
}

uint16_t input_guncon_buttons_from_keys(const uint8_t* keys) {
    uint16_t b = 0xFFFF;
    // Binding 4 shares bit 0x2000 with binding 0. Binding 3 has no bit: it moves the aim and
    // nothing else.
    if (psx_keybinds_guncon_held(keys, 0) || psx_keybinds_guncon_held(keys, 4)) b &= ~0x2000;
    if (psx_keybinds_guncon_held(keys, 1)) b &= ~0x0008;
    if (psx_keybinds_guncon_held(keys, 2)) b &= ~0x4000;
    return b;
}

int controller_policy_resolve_mode(int player, int player_number, int current_mode,
                                   const PadSources& src, const PlayerInput& p, uint16_t buttons,
                                   const uint8_t sticks[4]) {
    // Without a policy, or for another player, the mode passes through unchanged, so callers need
    // not test for one.
    if (player != 0 || !g_mod_controller_policy[0].callback) return current_mode;
    DAREruControllerPolicyQuery q{};
    q.struct_size = sizeof(q);
    q.player_number = (uint32_t)player_number;
    q.player_index = (uint32_t)player;
    q.current_mode = q.current_mode_again = current_mode == 2 ? 2 : 1;
    const bool own_pad = src.has_device && p.kind == PLAYER_DEVICE_GAMEPAD && p.gamepad;
    // The player's own deadzone counts from 1 up; lower values fall back to the shared one.
    bool stick = own_pad && input_left_stick_deflected(p.gamepad, p.deadzone >= 1 ? p.deadzone : input_deadzone());
    if (!stick && src.all_gamepads) stick = dev_any_left_stick_deflected(input_deadzone());
    bool dpad = src.has_device && p.kind == PLAYER_DEVICE_GAMEPAD &&
                controller_mapped_dpad_active(p, p.gamepad, p.deadzone);
    // 0x00F0 covers the four d-pad bits; a cleared one means a direction is held, as in 0xFFEF,
    // which masks to 0x00E0.
    if (!dpad && src.all_gamepads) dpad = (dev_any_controller_buttons(true) & 0x00F0) != 0x00F0;
    if (!dpad && src.keyboard && psx_stick_window_focused())
        dpad = psx_keybinds_dpad_active(psx_stick_keyboard(), player_number) != 0;
    q.stick_active = stick ? 1 : 0;
    q.dpad_active = dpad ? 1 : 0;
    q.buttons = buttons;
    q.lx = sticks[0];
    q.ly = sticks[1];
    q.rx = sticks[2];
    q.ry = sticks[3];
    return policy_answer(q, current_mode);
}

bool toggle_live_pad_mode(void) {
    if (!live_pad_mode(0) || replay_session_state() != 0 || !sio_get_pad_connected(0) ||
        host_osd_ui_savestate_menu_open() || psx_rewind_is_open() || psx_runtime_menu_is_open() ||
        input_pad_sampling_guard_holds())
        return false;
    // Read before the toggle, because the message names the mode being asked for, the opposite of
    // this one.
    bool analog = sio_get_pad_analog(0) == 1;
    if (sio_toggle_pad_mode(0)) {
        host_osd_push(analog ? "Digital mode requested" : "Analog mode requested", 1500);
        return true;
    }
    host_osd_push("Controller mode is locked by the game", 1500);
    return false;
}

extern "C" {

void apply_replay_p1_to_sio(void) {
    // A replay carries port 1's pad, so port 2 is set idle and earlier live input does not linger
    // there.
    sio_set_pad_state_slot(1, 0xFFFF);
    sio_set_pad_sticks(1, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_state_slot(0, g_shared.replay_p1_buttons);
    sio_set_pad_sticks(0, g_shared.replay_p1_sticks[0], g_shared.replay_p1_sticks[1], g_shared.replay_p1_sticks[2],
                       g_shared.replay_p1_sticks[3]);
}

void apply_input_override_to_sio(uint16_t word) {
    // The order ranks the owners: a route's own release, a route that holds the ports, then a
    // replay, and last the plain word.
    if (input_route_session_release_dualshock(word)) return;
    if (input_route_session_owns_ports()) {
        sio_set_pad_state_slot(0, word);
        sio_set_pad_type(0, 0, 0x80, 0x80, 0x80, 0x80);
        psx_selfcheck_note_pad(0, word, 0x80, 0x80, 0x80, 0x80, 0);
        uint16_t w2 = 0xFFFF;
        if (input_route_session_release_port2(&w2)) {
            sio_set_pad_state_slot(1, w2);
            sio_set_pad_type(1, 0, 0x80, 0x80, 0x80, 0x80);
            psx_selfcheck_note_pad(1, w2, 0x80, 0x80, 0x80, 0x80, 0);
        }
        return;
    }
    if (replay_session_owns_p1()) {
        apply_replay_p1_to_sio();
        return;
    }
    const PlayerInput& p = g_players[0];
    sio_set_pad_state_slot(0, word);
    // With no device but the any-controller mode on, the pad counts as analog whatever pad_mode
    // says.
    bool analog = (p.kind == PLAYER_DEVICE_NONE && dev_any_input_enabled()) ? true : p.pad_mode == 1;
    if (g_mod_controller_policy[0].callback) {
        DAREruControllerPolicyQuery q{};
        q.struct_size = sizeof(q);
        q.player_number = 1;
        q.current_mode = q.current_mode_again = p.pad_mode == 2 ? 2 : 1;
        // There is no stick to read here, so the policy sees centred sticks and judges by the
        // word's d-pad bits.
        q.dpad_active = (word & 0x00F0) != 0x00F0 ? 1 : 0;
        q.buttons = word;
        q.lx = q.ly = q.rx = q.ry = 0x80;
        analog = policy_answer(q, analog ? 1 : 2) == 1;
    }
    uint8_t lx = 0x80, ly = 0x80, rx = 0x80, ry = 0x80;
    if (analog) {
        // An analog pad gets its left stick from the d-pad bits: 0xFFDF gives lx 0xFF and ly 0x80.
        // If opposite directions are both held, 0x0020 and 0x0040 win.
        lx = !(word & 0x0020) ? 0xFF : (!(word & 0x0080) ? 0x00 : 0x80);
        ly = !(word & 0x0040) ? 0xFF : (!(word & 0x0010) ? 0x00 : 0x80);
    }
    // A debug client's sticks and pad type stand in for what the word alone would give.
    uint32_t axes = 0;
    // One byte per axis, lowest first: 0x80FF0080 gives lx 0x80, ly 0x00, rx 0xFF and ry 0x80.
    if (debug_server_get_axis_override(&axes))
        lx = uint8_t(axes), ly = uint8_t(axes >> 8), rx = uint8_t(axes >> 16), ry = uint8_t(axes >> 24);
    // A forced type is the pad's at once, as a route's is; the player's own waits for the guest.
    const int forced_type = debug_server_get_pad_type_override();
    const uint8_t type = forced_type >= 0 ? uint8_t(forced_type) : (p.wheel ? 2 : (analog ? 1 : 0));
    if (forced_type >= 0) {
        sio_set_pad_type(0, type, lx, ly, rx, ry);
    } else {
        sio_set_pad_sticks(0, lx, ly, rx, ry);
        sio_request_pad_type(0, type);
    }
    psx_selfcheck_note_pad(0, word, lx, ly, rx, ry, type);
}

// A debug client's connection for a port (-1: none): held while it lasts, then the port's own.
static void apply_debug_link(int port, int want) {
    if (want < 0) {
        if (s.debug_link_held[port]) sio_set_pad_connected(port, s.debug_link_was[port]);
        s.debug_link_held[port] = 0;
        return;
    }
    // The port's own connection is saved on the first frame alone; saving later would store the
    // client's value, and there would be nothing to give back.
    if (!s.debug_link_held[port]) s.debug_link_was[port] = sio_get_pad_connected(port);
    s.debug_link_held[port] = 1;
    sio_set_pad_connected(port, want);
}

// A debug client's port 2 word and both connection overrides, once per frame, unless an input
// route drives both ports.
static void apply_debug_pad_overrides(void) {
    if (input_route_session_owns_ports()) return;
    const int word = debug_server_get_input_override_port2();
    const int link2 = debug_server_get_pad_connected_override(1);
    apply_debug_link(0, debug_server_get_pad_connected_override(0));
    // A word on port 2 plugs a pad in there unless the client unplugged it.
    apply_debug_link(1, link2 >= 0 ? link2 : (word >= 0 ? 1 : -1));
    if (word < 0) {
        // Port 2 without a device of its own is rewritten by nobody: the client's last word goes.
        if (s.debug_port2_held) sio_set_pad_state_slot(1, 0xFFFF);
        s.debug_port2_held = 0;
        return;
    }
    sio_set_pad_state_slot(1, uint16_t(word));
    s.debug_port2_held = 1;
}

void sample_pad_into_sio(int override_word) {
    // Returning here skips port 2's devices as well, so no live device joins a replay.
    if (replay_session_owns_p1()) {
        apply_replay_p1_to_sio();
        return;
    }
    uint16_t mash = 0xFFFF;
    if (override_word < 0 && psx_selfcheck_mash_override(&mash)) override_word = mash;
    if (override_word >= 0) {
        // The mouse is reset here since this path skips pad_ext_resolve, which would otherwise
        // fold or reset it.
        psx_local_mouse_reset();
        apply_input_override_to_sio((uint16_t)override_word);
        return;
    }
    const uint32_t frame = psx_start_consumer_enabled() ? psx_start_consumer_offline_frame() : 0;
    const PlayerInput& p = g_players[0];
    if (sio_get_port_device(0) == 2) {
        // This path bypasses pad_ext_resolve, so mod sources and transforms do not act on a negCon
        // port.
        negcon_mapping(p, 0);
    } else {
        PsxNetPad pad;
        // On 0 the port keeps its state and the diagnostics below are skipped.
        if (pad_ext_resolve(&g_pad_ext_host_ops, 0, &pad)) {
            if (live_pad_mode(0)) psx_pad_update_input(0, &pad);
            else psx_pad_apply_to_sio(0, &pad);
            psx_selfcheck_note_pad(0, pad.buttons, pad.lx, pad.ly, pad.rx, pad.ry, pad.type);
            if (psx_start_consumer_enabled()) psx_start_consumer_note(0, frame, pad.buttons);
            if (psx_start_bisect_enabled()) {
                const int local = (pad.buttons & 0x0008) == 0;
                // local is what was sampled and port what sio holds after the write, so the log
                // shows whether bit 0x0008 got through.
                const int port = (sio_get_pad_buttons_slot(0) & 0x0008) == 0;
                psx_start_bisect_log("offline", frame, netplay_sdl_start_held(0), local, local, port, 1, 0, 0);
            }
        }
    }
    const PlayerInput& p2 = g_players[1];
    if (p2.kind == PLAYER_DEVICE_KEYBOARD || p2.kind == PLAYER_DEVICE_GAMEPAD) port2_pad_sample(p2);
    if (runtime_paths_headless()) return;
    for (int port = 0; port < 2; port++) {
        if (g_players[port].kind == PLAYER_DEVICE_MOUSE) mouse_sample(port);
        if (g_players[port].kind == PLAYER_DEVICE_GUNCON) guncon_sample(port);
    }
}

void input_pad_frame_to_sio(int override_word) {
    if (!runtime_paths_headless()) {
        sample_pad_into_sio(override_word);
    } else {
        // Both ports are set idle first, so a word from an earlier frame does not linger when
        // neither source below applies.
        sio_set_pad_state_slot(0, 0xFFFF);
        sio_set_pad_state_slot(1, 0xFFFF);
        if (override_word >= 0) apply_input_override_to_sio((uint16_t)override_word);
        else if (replay_session_owns_p1()) apply_replay_p1_to_sio();
    }
    // Last, so a debug client's word and connection win over what was written above.
    apply_debug_pad_overrides();
}

void env_pad_hold_apply(void) {
    if (!s.hold_parsed) {
        // Set before parsing, so missing or unreadable text is not parsed again each frame.
        s.hold_parsed = 1;
        const char* v = getenv("PSX_HOLD_PADS");
        int n = 0;
        if (const TextNumber first = v ? text_read_hex(v) : TextNumber{}; first.used) {
            s.hold_words[0] = uint32_t(first.value), n = 1;
            // FFF7,BFFF holds a word on both ports; FFF7 alone holds port 1 and leaves port 2
            // untouched.
            const TextNumber second = v[first.used] == ',' ? text_read_hex(v + first.used + 1) : TextNumber{};
            if (second.used) s.hold_words[1] = uint32_t(second.value), n = 2;
        }
        s.hold_ports = n > 0 ? n : 0;
        if (s.hold_ports > 0) printf("ambertide: PSX_HOLD_PADS %d port(s)\n", s.hold_ports);
    }
    if (replay_session_owns_p1() || s.hold_ports == 0) return;
    sio_set_pad_state_slot(0, (uint16_t)s.hold_words[0]);
    if (s.hold_ports == 2) {
        sio_connect_pad(1);
        sio_set_pad_state_slot(1, (uint16_t)s.hold_words[1]);
    }
}

}  // extern "C"

void input_pad_sampling_set_mouse_sensitivity(double v) {
    // NaN and infinities are ignored and the old value stays; 20 is cut to 10.
    if (std::isfinite(v)) g_shared.mouse_sensitivity = std::clamp(v, 0.05, 10.0);
}

void input_pad_sampling_reset(void) {
    // Puts any_input and hold_parsed back to unread, so both environment settings are read again;
    // the GunCon cursor is kept.
    s = {};
    dev_any_close_all();
    g_shared.guard_min_until = g_shared.guard_max_until = 0;
    g_shared.replay_p1_buttons = 0xFFFF;
    for (uint8_t& v : g_shared.replay_p1_sticks) v = 0x80;
    g_shared.mouse_sensitivity = 1.0;
    runtime_paths_set_headless(false);
}

// What sampling learnt and carried: the parsed holds, the any-controller mode and the mouse's
// remainders; the replayed word, the guard and the player's sensitivity stay, as do the cursor.
void input_pad_sampling_state_reset(void) { psx_record_reset(s); }

const PsxStateRecord* input_pad_sampling_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("pad_sampling", s, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("pad_sampling.guard_min_until", g_shared.guard_min_until, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("pad_sampling.guard_max_until", g_shared.guard_max_until, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("pad_sampling.replay_p1_buttons", g_shared.replay_p1_buttons, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("pad_sampling.replay_p1_sticks", g_shared.replay_p1_sticks, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("pad_sampling.mouse_sensitivity", g_shared.mouse_sensitivity, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("pad_sampling.guncon_cursor", g_guncon_cursor, PSX_STATE_SESSION),
        PSX_STATE_RECORD("pad_sampling.guncon_cursor_on", g_guncon_cursor_on, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
