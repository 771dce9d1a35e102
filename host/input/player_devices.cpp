// Player devices (see player_devices.h): opens the player's SDL gamepad by GUID (preferring the
// instance it had), detects steering wheels by name, recovers a lost pad, and asserts the port
// profile. Called from start-up, host events and the host frame, all on the main thread.
#include "host/input/player_devices.h"
#include "core/state_contents.h"
#include "host/input/input_state.h"
#include "host/input/player_devices_internal.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "state/rollback_selfcheck.h"
#include "host/input/input_route.h"
#include "host/input/local_mouse.h"
#include "host/input/netplay_stub.h"
#include "mods/mod_controller_hooks.h"
#include "mods/mod_runtime.h"
#include "state/replay_session.h"
#include "sio/sio.h"
#include "host/input/pad_external_input.h"  // input_pad_external_mode_override
#include "host/input/psx_jogcon_ffb_sdl.h"

// Index 0 is console port 1 and index 1 is port 2; the slot numbers in the messages are index plus
// one.
PlayerInput g_players[2];
// Consulted for port 1 only. A set callback ends live pad mode and makes the policy's own mode and
// config flag win in assert_sio_pad_profile.
ModControllerPolicy g_mod_controller_policy[1];
static PlayerSwitches g_switches;

const PlayerInput& input_player_input(void) { return g_players[0]; }
// Only records the choice. A gamepad is opened, or one that no longer fits is closed, at the next
// input_open_player_device or refresh_player_devices.
void input_player_set_device(const char* setting, int pad_mode) { set_player_device(&g_players[0], setting, pad_mode); }
void input_player_set_deadzone(int deadzone) { g_players[0].deadzone = deadzone; }
void input_player_close(void) {
    close_player(&g_players[0]);
    close_player(&g_players[1]);
}
void input_port2_set_device(const char* setting, int pad_mode, int deadzone) {
    set_player_device(&g_players[1], setting, pad_mode);
    g_players[1].deadzone = deadzone;
}
bool input_ports_have_mouse(void) {
    return g_players[0].kind == PLAYER_DEVICE_MOUSE || g_players[1].kind == PLAYER_DEVICE_MOUSE;
}
const ModControllerPolicy& input_mod_controller_policy(void) { return g_mod_controller_policy[0]; }
void input_mod_controller_policy_set(const ModControllerPolicy& policy) { g_mod_controller_policy[0] = policy; }

const PlayerSwitches& input_player_switches(void) { return g_switches; }
void input_player_set_title_direct_button(int button) { g_switches.title_direct_button = button; }
void input_player_set_controller_mode_locked(bool locked) { g_switches.controller_mode_locked = locked; }
void input_player_set_controller_route(bool route) { g_switches.controller_route_input = route; }
void input_player_set_force_digital_pads(bool forced) { g_switches.force_digital_pads = forced; }

namespace {

// What refresh_player_devices compares against to tell whether port 1 needs presenting again. The
// default live = false makes the first live refresh go through whatever the other fields hold.
struct PresentedProfile {
    int kind = -1, profile = 0, instance = -1;
    bool live = false;
};
struct PlayerDevicesState {
    PresentedProfile presented;  // the pad profile the port was last given
    uint32_t last_recovery_ms = 0;
};
PlayerDevicesState s_devices;

// Null counts as empty text, and a string of spaces also comes back empty because b runs up to e.
std::string pd_trim(const char* s) {
    std::string t = s ? s : "";
    size_t b = 0, e = t.size();
    while (b < e && isspace((unsigned char)t[b])) b++;
    while (e > b && isspace((unsigned char)t[e - 1])) e--;
    return t.substr(b, e - b);
}

std::string pd_lower(std::string s) {
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
}

std::string pd_guid_text(SDL_JoystickGUID g) {
    char buf[64];
    SDL_JoystickGetGUIDString(g, buf, sizeof(buf));
    return buf;
}

// Empty text means the pad has no readable joystick; open_port_device then keeps the pad instead
// of treating it as a mismatch.
std::string pd_pad_guid(SDL_GameController* pad) {
    SDL_Joystick* j = SDL_GameControllerGetJoystick(pad);
    return j ? pd_guid_text(SDL_JoystickGetGUID(j)) : std::string();
}

}  // namespace

// Overwrites the gamepad pointers without closing them, so any open pad has to go through
// input_player_close first.
void input_player_devices_reset(void) {
    for (PlayerInput& p : g_players) {
        memset(&p, 0, sizeof(PlayerInput));
        // Zero is a valid SDL instance and effect id, so "none" has to be written as -1 after the
        // memset.
        p.instance = -1;
        p.preferred_instance = -1;
        p.haptic.constant_id = p.haptic.spring_id = -1;
    }
    s_devices = {};
    g_switches.title_direct_button = 0;
    g_switches.controller_mode_locked = false;
    g_switches.controller_route_input = false;
    g_switches.force_digital_pads = false;
    g_mod_controller_policy[0] = ModControllerPolicy{};
}

// Turns a settings text into a device kind. The keywords match in any case with surrounding spaces
// ignored; any other text is taken as a gamepad GUID and kept in its own case, since it is later
// compared exactly. An empty device field means any pad will do.
void set_player_device(PlayerInput* p, const char* setting, int pad_mode) {
    if (!p) return;
    p->device[0] = 0;
    p->pad_mode = pad_mode;
    std::string t = pd_trim(setting), l = pd_lower(t);
    if (l.empty() || l == "none") p->kind = PLAYER_DEVICE_NONE;
    else if (l == "keyboard") p->kind = PLAYER_DEVICE_KEYBOARD;
    else if (l == "mouse") p->kind = PLAYER_DEVICE_MOUSE;
    else if (l == "guncon") p->kind = PLAYER_DEVICE_GUNCON;
    else if (l == "auto" || l == "gamepad" || l == "controller") p->kind = PLAYER_DEVICE_GAMEPAD;
    else {
        p->kind = PLAYER_DEVICE_GAMEPAD;
        snprintf(p->device, sizeof(p->device), "%s", t.c_str());
    }
}

// Decides which device text port 2 really gets. With one player, "mouse" and "keyboard" give port
// 2 "keyboard", while "gamepad" and "gamepad" give "none". The result is port2 itself or a
// literal, so it lives no longer than the caller's string.
const char* input_port2_device_served(int players, const char* port1, const char* port2) {
    PlayerInput one{}, two{};
    set_player_device(&one, port1, 1);
    set_player_device(&two, port2, 1);
    auto pointer = [](const PlayerInput& p) { return p.kind == PLAYER_DEVICE_MOUSE || p.kind == PLAYER_DEVICE_GUNCON; };
    // One host mouse cannot aim or move two devices.
    if (pointer(one) && pointer(two)) return "none";
    if (players >= 2) return port2 ? port2 : "none";
    // With a single player, port 2 is served only when one port is a mouse and the other holds
    // some device. A null port2 parses as no device, so it can't be returned from here.
    const bool paired = (one.kind == PLAYER_DEVICE_MOUSE && two.kind != PLAYER_DEVICE_NONE) ||
                        (two.kind == PLAYER_DEVICE_MOUSE && one.kind != PLAYER_DEVICE_NONE);
    return paired ? port2 : "none";
}

// Matches any listed fragment anywhere in the name, ignoring case, so a short entry also hits
// inside a longer word. A null name matches nothing.
bool input_player_name_is_wheel(const char* name) {
    static const char* subs[] = {"wheel", "g29", "g920", "g923", "g27", "g25", "driving force",
                                 "t150", "t300", "t500", "t248", "tx racing", "thrustmaster",
                                 "fanatec", "moza"};
    std::string l = pd_lower(name ? name : "");
    for (const char* s : subs)
        if (l.find(s) != std::string::npos) return true;
    return false;
}

// Rumble and force feedback are stopped here so a closed pad never keeps shaking.
void close_player(PlayerInput* p) {
    if (!p) return;
    psx_jogcon_haptic_close(&p->haptic);
    p->ffb_last = PsxJogconFfb{0, 0};
    p->ffb_active = false;
    p->haptic_attempted = false;
    if (p->gamepad) {
        // Must come before the close, which ends the handle. The zero strengths cancel a rumble
        // still running.
        if (p->rumble_small || p->rumble_large) SDL_GameControllerRumble(p->gamepad, 0, 0, 0);
        SDL_GameControllerClose(p->gamepad);
    }
    // The cleared pointer makes a second call harmless. Kind, device and preferred_instance are
    // left alone so that the next open can find the same pad again.
    p->gamepad = nullptr;
    p->instance = -1;
    p->rumble_small = p->rumble_large = 0;
    p->rumble_valid = p->rumble_refusal_reported = false;
    p->wheel = false;
}

// Encodes the button as 1000 plus its bit: button 0 gives 1001, button 3 gives 1008. Zero means no
// default.
int title_pad_default(void) {
    // A button outside SDL's 0..25 would shift past the mask (undefined above 30): no default.
    if (g_switches.title_direct_button < 0 || g_switches.title_direct_button > 25) return 0;
    return 1000 + (1 << g_switches.title_direct_button);
}

int psx_sdl_joystick_id_for_index(int index) {
    if (index < 0 || index >= SDL_NumJoysticks()) return 0;
    return (int)SDL_JoystickGetDeviceInstanceID(index);
}

namespace {

// `taken` is the other port's open gamepad: one pad never drives both ports.
void open_port_device(PlayerInput& p, int slot, SDL_GameController* taken) {
    if (p.gamepad) {
        std::string g = pd_pad_guid(p.gamepad);
        // An open pad is kept only while the port still wants a gamepad, the pad is attached, and
        // its GUID fits the setting. Otherwise it is closed and the search below runs at once.
        bool keep = p.kind == PLAYER_DEVICE_GAMEPAD && SDL_GameControllerGetAttached(p.gamepad) &&
                    (!p.device[0] || g.empty() || g == p.device);
        if (!keep) close_player(&p);
    } else if (p.kind != PLAYER_DEVICE_GAMEPAD) {
        // No pad is open here, but this still clears the wheel flag and haptic state left from an
        // earlier device.
        close_player(&p);
    }
    if (p.gamepad || p.kind != PLAYER_DEVICE_GAMEPAD) return;
    // Compared by instance, not GUID, because two pads of the same model share a GUID.
    const int taken_id = taken ? (int)SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(taken)) : -1;
    int n = SDL_NumJoysticks(), chosen = -1, by_guid = -1, first = -1;
    for (int i = 0; i < n; i++) {
        if (!SDL_IsGameController(i)) continue;
        std::string g = pd_guid_text(SDL_JoystickGetDeviceGUID(i));
        int id = (int)SDL_JoystickGetDeviceInstanceID(i);
        if (taken && id == taken_id) continue;
        // The instance last used wins outright, which keeps identical pads on their own ports. It
        // must still fit a set GUID, so a changed setting isn't overruled by the old pad.
        if (id == p.preferred_instance && (!p.device[0] || g == p.device)) {
            chosen = i;
            break;
        }
        if (by_guid < 0 && p.device[0] && g == p.device) by_guid = i;
        if (first < 0) first = i;
    }
    // Falls back from the GUID match to the first free pad. Say instances 4 (GUID A) and 7 (GUID
    // B) are present and the setting is B: first is 0, by_guid is 1, and index 1 is opened.
    // Without the second pad, index 0 is opened although its GUID differs.
    if (chosen < 0) chosen = by_guid >= 0 ? by_guid : first;
    if (chosen < 0) return;
    SDL_GameController* pad = SDL_GameControllerOpen(chosen);
    if (!pad) return;
    p.gamepad = pad;
    p.instance = p.preferred_instance = (int)SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    // Stores the GUID of the pad really opened, even after a fallback or an empty setting. Without
    // this, a fallback pad would fail the keep test above and be closed and reopened at every
    // refresh.
    snprintf(p.device, sizeof(p.device), "%s", pd_pad_guid(pad).c_str());
    const char* name = SDL_GameControllerName(pad);
    p.wheel = input_player_name_is_wheel(name ? name : "(unnamed)");
    printf("ambertide runtime: opened controller for slot %d (instance %d): %s\n", slot, p.instance,
           name ? name : "(unnamed)");
    if (p.wheel)
        printf("ambertide runtime: steering wheel detected for slot %d; using JogCon SIO input\n", slot);
    p.rumble_valid = p.rumble_refusal_reported = false;
}

// Port 2 carries no mod policy, live mode or multitap: its device, connection and pad type
// follow the record alone.
void present_port2(void) {
    // Device codes passed to the port: 0 a standard pad, 1 mouse, 2 pad mode 3, 3 GunCon. Pad type
    // and config capability are set only for code 0.
    const PlayerInput& p = g_players[1];
    int dev = 0;
    if (p.kind == PLAYER_DEVICE_MOUSE) dev = 1;
    else if (p.kind == PLAYER_DEVICE_GUNCON) dev = 3;
    else if (p.kind != PLAYER_DEVICE_NONE && p.pad_mode == 3) dev = 2;
    sio_set_port_device(1, dev);
    sio_set_pad_connected(1, p.kind != PLAYER_DEVICE_NONE ? 1 : 0);
    if (dev != 0) return;
    const int type = p.wheel ? 2 : (p.pad_mode == 1 ? 1 : 0);
    sio_set_pad_type(1, type, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_config_capable(1, type != 0 ? 1 : 0);
}

}  // namespace

void input_open_player_device(void) {
    psx_local_mouse_reset();
    // Port 1 picks first but can't take a pad port 2 already holds; port 2 then sees whatever port
    // 1 has just opened. With two free pads and no GUIDs set, port 1 gets the lower index.
    open_port_device(g_players[0], 1, g_players[1].gamepad);
    open_port_device(g_players[1], 2, g_players[0].gamepad);
}

// Reopens the host devices in every case, but presents them to the console ports only outside
// netplay, replay and routes that preserve the ports, so a reconnect there doesn't change what the
// game sees plugged in.
void refresh_player_devices(void) {
    PlayerInput& p = g_players[0];
    const bool netplay = psx_netplay_active() != 0;
    input_open_player_device();
    if (netplay || input_route_session_preserves_ports_on_refresh() || replay_session_state() != 0)
        return;
    present_port2();
    int profile = p.wheel ? 2 : (p.pad_mode == 3 ? 3 : 1);
    // In live mode an unchanged profile returns early, so a routine refresh doesn't reset the
    // pad's DualShock state in the middle of a game.
    if (live_pad_mode(0)) {
        if (s_devices.presented.live && s_devices.presented.kind == p.kind && s_devices.presented.profile == profile &&
            s_devices.presented.instance == p.instance)
            return;
        s_devices.presented = PresentedProfile{p.kind, profile, p.instance, true};
        assert_sio_pad_profile(0, false);
        sio_reset_dualshock(0);
        return;
    }
    // Recorded with live = false, so a later switch to live mode is always presented afresh.
    s_devices.presented = PresentedProfile{p.kind, profile, p.instance, false};
    int m = assert_sio_pad_profile(0, false);
    // The pad type comes from a mod's transform if it gives one (0 or more), then from the wheel,
    // then from the mode returned above, where only mode 1 gives type 1.
    int type = mod_pad_transform_initial_type(0);
    bool capable;
    if (type >= 0) {
        capable = type == 1 || type == 2;
    } else if (p.wheel) {
        type = 2;
        capable = true;
    } else {
        type = m == 1 ? 1 : 0;
        capable = m == 1;
    }
    sio_set_pad_type(0, type, 0x80, 0x80, 0x80, 0x80);
    // Only raises the capability. When capable is false, the port keeps what the calls above left,
    // for instance the 1 that assert_sio_pad_profile sets for pad mode 0 without a mod policy.
    if (capable) sio_set_pad_config_capable(0, 1);
}

// Handles a pad that was pulled out immediately, and searches for one that was never found at most
// every half second.
void input_player_devices_recover(void) {
    uint32_t now = SDL_GetTicks();
    bool missing = false;
    for (int slot = 1; slot <= 2; slot++) {
        PlayerInput& p = g_players[slot - 1];
        if (p.kind != PLAYER_DEVICE_GAMEPAD) continue;
        if (!p.gamepad) {
            missing = true;
            continue;
        }
        if (SDL_GameControllerGetAttached(p.gamepad)) continue;
        fprintf(stderr, "ambertide input: detached controller slot=%d instance=%d; recovering\n", slot,
                p.instance);
        close_player(&p);
        // Restarts the retry clock, so a pad that isn't back yet is next looked for 500 ms later.
        // The refresh covers both ports, hence the return after the first detached pad.
        s_devices.last_recovery_ms = now;
        refresh_player_devices();
        return;
    }
    // The subtraction is unsigned, so it survives the tick counter's wrap: last 0xFFFFFF00 and now
    // 100 give 356, which is still too early.
    if (missing && (int32_t)(now - s_devices.last_recovery_ms) > 499) {
        s_devices.last_recovery_ms = now;
        refresh_player_devices();
    }
}

// Sets port 1's device, connection and config capability, and returns the pad mode for the caller
// to turn into a pad type; it doesn't set the type itself. Other players get 2 and nothing is
// changed.
int assert_sio_pad_profile(int player, bool force_connected) {
    if (player != 0) return 2;
    PlayerInput& p = g_players[0];
    // A multitap without analog support forces mode 2 whatever the player's setting.
    bool multitap_digital = sio_pad_on_multitap(0) && !sio_get_multitap_analog();
    int b = multitap_digital ? 2 : p.pad_mode;
    bool live = live_pad_mode(0);
    const ModControllerPolicy& pol = g_mod_controller_policy[0];
    int result = live ? 2 : (pol.callback ? pol.initial_mode : b);
    int dev = 0;
    if (p.kind == PLAYER_DEVICE_MOUSE) dev = 1;
    else if (p.kind == PLAYER_DEVICE_GUNCON) dev = 3;
    else if (p.kind == PLAYER_DEVICE_KEYBOARD || p.kind == PLAYER_DEVICE_GAMEPAD)
        dev = p.pad_mode == 3 ? 2 : 0;
    sio_set_port_device(0, dev);
    // force_connected reports a pad as present even when the player has no device.
    sio_set_pad_connected(0, (p.kind != PLAYER_DEVICE_NONE || force_connected) ? 1 : 0);
    // A mod policy decides alone. Otherwise only mode 2 lacks config support, and live mode or a
    // wheel grants it even then.
    bool capable = pol.callback ? pol.config_capable : (live || b != 2 || p.wheel);
    sio_set_pad_config_capable(0, capable ? 1 : 0);
    return result;
}

// Live mode holds only while nothing else claims port 1's pad type; any single condition below
// ends it. Only replay states 3 and 4 count here, while refresh_player_devices leaves the ports
// alone in any non-zero state.
bool live_pad_mode(int player) {
    if (player != 0) return false;
    const PlayerInput& p = g_players[0];
    int rs = replay_session_state();
    return !(g_switches.controller_mode_locked || p.wheel || p.pad_mode == 3 ||
             p.kind == PLAYER_DEVICE_MOUSE || p.kind == PLAYER_DEVICE_GUNCON ||
             g_mod_controller_policy[0].callback || input_pad_external_mode_override() >= 0 ||
             mod_controller_source_present(0) || mod_pad_transform_initial_type(0) >= 0 ||
             sio_pad_on_multitap(0) || psx_netplay_active() || rs == 3 || rs == 4 ||
             psx_selfcheck_input_locked() || g_switches.controller_route_input ||
             input_route_session_recording());
}

namespace AmbertideV4 {

// Source codes: 0 none, 1 keyboard, 2 gamepad, 3 mouse, 4 GunCon. "auto" and GUIDs fall into 2,
// and a mouse or GunCon that isn't allowed reads as 0.
int launcher_source_from_device(const char* device, bool mouse_allowed, bool guncon_allowed) {
    std::string l = pd_lower(pd_trim(device));
    if (l.empty() || l == "none") return 0;
    if (l == "keyboard") return 1;
    if (l == "mouse") return mouse_allowed ? 3 : 0;
    if (l == "guncon") return guncon_allowed ? 4 : 0;
    return 2;
}

// The reverse of launcher_source_from_device. The result is either a literal or buf, so buf must
// outlive its use.
const char* launcher_device_from_source(int kind, const char* stored, bool mouse_allowed,
                                        bool guncon_allowed, char* buf, int buf_len) {
    std::string st = pd_lower(pd_trim(stored));
    if (kind == 3 && mouse_allowed) return "mouse";
    if (kind == 4 && guncon_allowed) return "guncon";
    if (kind == 3 || kind == 4 || kind <= 0) {
        // Keeps a stored choice that is merely unavailable now. A stored "mouse" that isn't
        // allowed is read as source 0; writing 0 back returns "mouse" again, so the setting isn't
        // lost.
        if (!mouse_allowed && st == "mouse") return "mouse";
        if (!guncon_allowed && st == "guncon") return "guncon";
        return "none";
    }
    if (kind == 1) return "keyboard";
    // Passing true for both flags makes a stored "mouse" read as 3, so only gamepad texts such as
    // a GUID or "auto" are copied back. A stored "keyboard" becomes plain "gamepad".
    if (launcher_source_from_device(stored, true, true) == 2 && buf && buf_len > 0) {
        snprintf(buf, (size_t)buf_len, "%s", pd_trim(stored).c_str());
        return buf;
    }
    return "gamepad";
}

}  // namespace AmbertideV4

// The profile the port was last given and the recovery's clock; the opened pad, the switches and
// a mod's policy stay.
void input_player_devices_state_reset(void) { psx_record_reset(s_devices); }

// The table is static, so the returned pointer stays valid. count is written unconditionally and
// must not be null. Of the four records, only the scratch one is cleared by
// input_player_devices_state_reset.
const PsxStateRecord* input_player_devices_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("player_devices.players", g_players, PSX_STATE_SESSION),
        PSX_STATE_RECORD("player_devices.mod_controller_policy", g_mod_controller_policy, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("player_devices.switches", g_switches, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("player_devices", s_devices, PSX_STATE_SCRATCH),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
