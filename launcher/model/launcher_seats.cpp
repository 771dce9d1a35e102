// Seats, sources and captures (see the header).
#include "launcher/model/launcher_seats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

// Keeps track of which device each player seat uses and writes captured keys and pad buttons into
// the settings. Most source changes pass through launcher_model_set_source, which also keeps the
// pad's identity and the pad mode in step. A capture is opened by a begin call, filled by a
// set-captured call and closed by a cancel call. Map-all chains captures in the order of this
// table, which holds each input index from 0 to 23 once; its first entry has to stay 0, because
// launcher_model_begin_map_all starts with input 0 directly.
const int kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

namespace {

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
bool is_psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->id, "psx") == 0; }
// Stands in an all-zero record for a missing game, so callers can test an offer without a null
// check and read it as not offered.
const VantorLauncherCGameInfo& G(const LauncherModel* m) {
    static const VantorLauncherCGameInfo none{};
    return m->game ? *m->game : none;
}

// Pad modes of the PlayStation profile: "Auto" (1) and "NeGcon" (3), 24 inputs each.
bool psx_pad_mode_listed(int mode) { return mode == 1 || mode == 3; }

// Forgets which pad the seat had but leaves player_source alone; callers set that themselves.
void clear_pad(LauncherModel* m, int seat) {
    m->pad_index[seat] = 0;
    m->settings.player_source_kind[seat] = 0;
    m->pad_name[seat][0] = '\0';
    m->settings.pad_guid[seat][0] = '\0';
}

// Run after a source change. Where both options are offered and the profile has no pad-mode table,
// a keyboard seat gets mode 2 and any other source mode 1; mode 3 is left as it is.
void pad_mode_fixup(LauncherModel* m, int seat) {
    const VantorLauncherCGameInfo& g = G(m);
    if (!g.offers_pad_modes || !g.offers_multitap_analog) return;
    // The PlayStation profile has a pad-mode table, so the mode stays as the player chose it.
    if ((m->profile && m->profile->pad_mode_count > 0) || m->settings.pad_mode[seat] == 3) return;
    m->settings.pad_mode[seat] = m->settings.player_source[seat] == LAUNCHER_SRC_KEYBOARD ? 2 : 1;
}

// A seat set to gamepad without a stored GUID does not count, so map-all captures keys for it
// instead of pad buttons.
bool gamepad_seat(const LauncherModel* m, int seat) {
    return m->settings.player_source[seat] == LAUNCHER_SRC_GAMEPAD && m->settings.pad_guid[seat][0];
}

// Clearing capture_assist matters: while it is set, store_capture writes to the shortcut tables
// instead of the seat's bindings. The hotkey and camera captures are closed so that input goes to
// one place.
void start_capture(LauncherModel* m, int input, int slot, int pad) {
    m->capture_active = 1;
    m->capture_index = input;
    m->capture_slot = slot == 1 ? 1 : 0;
    m->capture_pad = pad;
    m->capture_assist = 0;
    m->capture_mouse_ok = 0;
    m->hk_capture_active = m->camera_capture_active = 0;
}

}  // namespace

// With five seats on the PlayStation profile this gives 2 while the multitap is off and 5 while it
// is on. Other profiles show their seat count, held to 1..8.
int launcher_model_visible_player_count(const LauncherModel* m) {
    if (!m) return 1;
    const int n = clampi(m->seat_count, 1, 8);
    return is_psx(m) && n > 2 && !m->settings.multitap ? 2 : n;
}

// Zero means that no tabs are drawn, which is also the answer for a one-seat game.
int launcher_model_player_tabs(const LauncherModel* m) {
    if (!m || !launcher_model_dashboard_tabbed(m) || (m->game && m->game->controllers_hidden)) return 0;
    if (m->seat_count < 3) return m->seat_count == 2 ? 2 : 0;
    return launcher_model_visible_player_count(m);
}

int launcher_model_player_tab(const LauncherModel* m) {
    const int tabs = launcher_model_player_tabs(m);
    // The stored tab is limited on reading and not changed: with tab 4 stored and the multitap off
    // this gives 1, and turning the multitap on again brings tab 4 back.
    return tabs == 0 || m->player_tab < 0 ? 0 : std::min(m->player_tab, tabs - 1);
}

void launcher_model_set_player_tab(LauncherModel* m, int tab) {
    if (m) m->player_tab = clampi(tab, 0, 7);
}

int launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int shortcut, int button) {
    // Ordinary shortcuts store the button plus one, so button 3 gives 4 and 0 is left for a
    // refused button. For the direct shortcut the same button gives 1000 + (1 << 3) = 1008. The
    // limit of 32 keeps the shift within the mask.
    if (button < 0 || button >= 32) return 0;
    // The direct shortcut's lone button is stored as a one-button chord, which fires without Select.
    if (m && m->game && m->game->direct_shortcut > 0 && shortcut == m->game->direct_shortcut - 1)
        return 1000 + static_cast<int>(1u << button);
    return button + 1;
}

// A profile with more than two card slots still gets two tabs, matching the range
// launcher_model_set_card_tab accepts.
int launcher_model_card_tabs(const LauncherModel* m) {
    if (!m || !m->profile || !m->profile->dashboard_tabbed || m->profile->memcard_slots <= 0) return 0;
    return m->profile->memcard_slots == 1 ? 1 : 2;
}

int launcher_model_card_tab(const LauncherModel* m) {
    const int n = launcher_model_card_tabs(m);
    return n > 0 ? clampi(m->card_tab, 0, n - 1) : 0;
}

void launcher_model_set_card_tab(LauncherModel* m, int tab) {
    if (m) m->card_tab = clampi(tab, 0, 1);
}

bool launcher_model_multitap_available(const LauncherModel* m) { return m && is_psx(m) && m->seat_count > 2; }

bool launcher_model_multitap_enabled(const LauncherModel* m) {
    return launcher_model_multitap_available(m) && m->settings.multitap;
}

void launcher_model_toggle_multitap(LauncherModel* m) {
    if (!launcher_model_multitap_available(m)) return;
    m->settings.multitap = m->settings.multitap ? 0 : 1;
    const int seats = m->settings.multitap ? clampi(m->seat_count, 1, 8) : 2;
    // Turning the multitap off leaves two seats, so controller tab 4 moves to 1. Otherwise
    // captures, which use controller_tab as their seat, would go to a seat no longer shown.
    if (m->controller_tab >= seats) m->controller_tab = seats - 1;
}

// DualShock sticks on multitap seats matter only where a multitap can be plugged in; a game that
// fixes the pad type withholds them only when it asks for that too (mode 2).
bool launcher_model_multitap_analog_available(const LauncherModel* m) {
    return m && is_psx(m) && m->seat_count > 2 && !(!G(m).offers_multitap_analog && G(m).multitap_analog_mode == 2);
}
bool launcher_model_multitap_analog_enabled(const LauncherModel* m) {
    return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog;
}
void launcher_model_toggle_multitap_analog(LauncherModel* m) {
    if (launcher_model_multitap_analog_available(m)) m->settings.multitap_analog = m->settings.multitap_analog ? 0 : 1;
}
bool launcher_model_virtual_stylus_available(const LauncherModel* m) { return m && G(m).offers_virtual_stylus; }
bool launcher_model_virtual_stylus_enabled(const LauncherModel* m) {
    return launcher_model_virtual_stylus_available(m) && m->settings.virtual_stylus;
}
void launcher_model_toggle_virtual_stylus(LauncherModel* m) {
    if (launcher_model_virtual_stylus_available(m)) m->settings.virtual_stylus = m->settings.virtual_stylus ? 0 : 1;
}

// Writes a seat's source together with everything that depends on it. A kind outside 0..4 is
// brought to the nearest end.
void launcher_model_set_source(LauncherModel* m, int seat, int kind, int pad, const char* name, const char* guid) {
    if (!m) return;
    seat = clampi(seat, 0, 7);
    int stored = kind < 0 ? 0 : (kind > 4 ? 4 : kind);
    // The mouse and the gun exist only on the PlayStation profile; elsewhere choosing one empties
    // the seat.
    if ((stored == LAUNCHER_SRC_MOUSE || stored == LAUNCHER_SRC_GUN) && !is_psx(m)) stored = 0;
    m->settings.player_source[seat] = stored;
    if (stored == LAUNCHER_SRC_GAMEPAD) {
        m->pad_index[seat] = pad;
        // The settings keep the index plus one, so pad 0 is stored as 1 and 0 can mean no pad.
        m->settings.player_source_kind[seat] = pad + 1;
        lm_copy_text(m->pad_name[seat], sizeof m->pad_name[seat], name ? name : "Gamepad");
        lm_copy_text(m->settings.pad_guid[seat], sizeof m->settings.pad_guid[seat], guid);
    } else {
        clear_pad(m, seat);
    }
    // Has to come after the source is stored, because the mode is chosen from it.
    pad_mode_fixup(m, seat);
}

// Moves what belongs to the device: source, pad identity, dead zone and pad mode. Key and pad
// bindings stay with their seat.
void swap_seats_0_1(LauncherModel* m) {
    if (!m) return;
    VantorLauncherCSettings& s = m->settings;
    std::swap(s.player_source[0], s.player_source[1]);
    std::swap(s.player_source_kind[0], s.player_source_kind[1]);
    std::swap(s.deadzone[0], s.deadzone[1]);
    std::swap(s.pad_mode[0], s.pad_mode[1]);
    std::swap(s.pad_guid[0], s.pad_guid[1]);
    std::swap(m->pad_index[0], m->pad_index[1]);
    std::swap(m->pad_name[0], m->pad_name[1]);
}

bool launcher_model_source_is_pointer(int kind) { return kind == LAUNCHER_SRC_MOUSE || kind == LAUNCHER_SRC_GUN; }

// Where the runtime serves the pairing, the mouse beside the keyboard is the PS1 Mouse in port 2.
void launcher_model_set_mouse_source(LauncherModel* m, int on) {
    if (!m || !G(m).offers_mouse_source) return;
    // Seat 0 goes to the keyboard whether the mouse is switched on or off, since the option only
    // says what sits beside the keyboard.
    launcher_model_set_source(m, 0, LAUNCHER_SRC_KEYBOARD, 0, nullptr, nullptr);
    m->settings.mouse_source = on != 0;
    // Without the pairing, the mouse_source flag alone carries the choice and seat 1 is not
    // touched.
    if (!launcher_model_mouse_pair_available(m)) return;
    // Switching off empties seat 1 only if it holds the mouse, so a pad placed there stays.
    if (on) launcher_model_set_source(m, 1, LAUNCHER_SRC_MOUSE, 0, nullptr, nullptr);
    else if (m->settings.player_source[1] == LAUNCHER_SRC_MOUSE) launcher_model_set_source(m, 1, 0, 0, nullptr, nullptr);
}

bool launcher_model_mouse_source_available(const LauncherModel* m) { return m && is_psx(m); }
bool launcher_model_guncon_source_available(const LauncherModel* m) { return m && is_psx(m); }
bool launcher_model_negcon_mode_available(const LauncherModel* m) { return m && is_psx(m); }

// Limited to games with fewer than two seats, where the second port is not needed for another
// player.
bool launcher_model_mouse_pair_available(const LauncherModel* m) {
    return m && is_psx(m) && m->seat_count < 2 && m->game && m->game->serves_mouse_pairing;
}

// Ports count from 1 while seats count from 0, and 0 means that no mouse is set. If both seats
// held the mouse, port 1 would be reported.
int launcher_model_mouse_pair_port(const LauncherModel* m) {
    if (!launcher_model_mouse_pair_available(m)) return 0;
    if (m->settings.player_source[0] == LAUNCHER_SRC_MOUSE) return 1;
    return m->settings.player_source[1] == LAUNCHER_SRC_MOUSE ? 2 : 0;
}

// Gives the seat beside the mouse: 1 when the mouse is in port 1, 0 when it is in port 2, and -1
// without a mouse.
int launcher_model_mouse_pair_pad_seat(const LauncherModel* m) {
    const int port = launcher_model_mouse_pair_port(m);
    return port == 1 ? 1 : port == 2 ? 0 : -1;
}

namespace {
// With the pairing served, "Keyboard + Mouse" is exactly the keyboard in port 1 beside the mouse
// in port 2, whichever control made it so.
void sync_mouse_source(LauncherModel* m) {
    // The flag is derived from the two sources here, so this must run after they change;
    // launcher_model_player_src_label reads the flag to word seat 0.
    if (launcher_model_mouse_pair_available(m) && G(m).offers_mouse_source)
        m->settings.mouse_source = m->settings.player_source[0] == LAUNCHER_SRC_KEYBOARD &&
                                   m->settings.player_source[1] == LAUNCHER_SRC_MOUSE;
}
}  // namespace

void launcher_model_set_mouse_pair_port(LauncherModel* m, int port) {
    const int now = launcher_model_mouse_pair_port(m);
    // Swapping both seats lets the other device take the port the mouse leaves. A port other than
    // 1 or 2, or no mouse at all, moves nothing.
    if (now && (port == 1 || port == 2) && port != now) swap_seats_0_1(m);
    sync_mouse_source(m);
}

const char* launcher_model_analog_note(const LauncherModel* m) {
    // The one game whose code never reads the stick: Auto would only confuse its players.
    if (!m || !m->game || !m->game->offers_pad_modes || !m->game->offers_multitap_analog || !is_psx(m)) return nullptr;
    return m->title && std::strcmp(m->title, "Marrowgate") == 0 ? "this game does not use the analog stick" : nullptr;
}

static void set_primary_source(LauncherModel* m, int kind, int pad, const char* name, const char* guid);

void launcher_model_set_primary_source(LauncherModel* m, int kind, int pad, const char* name, const char* guid) {
    if (!m) return;
    // The helper returns early in several cases, so the flag is brought up to date here, after
    // whichever path it took.
    set_primary_source(m, kind, pad, name, guid);
    sync_mouse_source(m);
}

static void set_primary_source(LauncherModel* m, int kind, int pad, const char* name, const char* guid) {
    // Outside one-seat PlayStation games there is no second port to look after, and seat 0 is
    // simply set.
    if (!(is_psx(m) && m->seat_count <= 1)) return launcher_model_set_source(m, 0, kind, pad, name, guid);
    const int32_t* src = m->settings.player_source;
    const bool want_mouse = kind == LAUNCHER_SRC_MOUSE;
    // With the mouse in port 2, choosing the mouse again keeps it there. Any other choice first
    // empties port 2 and then goes on to set seat 0.
    if (src[1] == LAUNCHER_SRC_MOUSE) {
        if (want_mouse) return;
        launcher_model_set_source(m, 1, 0, 0, nullptr, nullptr);
    } else if (src[0] != LAUNCHER_SRC_MOUSE && want_mouse) {
        // The current device is kept if port 2 is free: a keyboard in seat 0 moves to seat 1 and
        // the mouse takes seat 0. If seat 1 is occupied, the mouse replaces what seat 0 held.
        if (src[1] == 0 && src[0] != 0) swap_seats_0_1(m);
        launcher_model_set_source(m, 0, LAUNCHER_SRC_MOUSE, 0, nullptr, nullptr);
        return;
    }
    if (src[0] == LAUNCHER_SRC_MOUSE && want_mouse) return;
    launcher_model_set_source(m, 0, kind, pad, name, guid);
    // One pad must not fill both ports. With the mouse in seat 0 and a pad in seat 1, choosing
    // that same pad as primary puts it in seat 0 and empties seat 1.
    if (kind == LAUNCHER_SRC_GAMEPAD && guid && *guid && src[1] == LAUNCHER_SRC_GAMEPAD &&
        std::strcmp(m->settings.pad_guid[1], guid) == 0)
        launcher_model_set_source(m, 1, 0, 0, nullptr, nullptr);
}

// Steps through five kinds on the PlayStation profile and three elsewhere, where 2 wraps to 0. It
// only changes the kind and picks no particular pad, unlike launcher_model_set_source.
void launcher_model_cycle_player_src(LauncherModel* m, int seat) {
    if (!m) return;
    seat = clampi(seat, 0, 7);
    const int n = is_psx(m) ? 5 : 3;
    m->settings.player_source[seat] = (m->settings.player_source[seat] + 1) % n;
    if (m->settings.player_source[seat] != LAUNCHER_SRC_GAMEPAD) clear_pad(m, seat);
    pad_mode_fixup(m, seat);
}

void launcher_model_set_pad_mode(LauncherModel* m, int seat, int mode) {
    if (!m || !G(m).offers_pad_modes || !G(m).offers_multitap_analog) return;
    seat = clampi(seat, 0, 1);
    if (m->profile && m->profile->pad_mode_count > 0) {
        // A mode that is not listed is ignored, not moved to the nearest one.
        if (psx_pad_mode_listed(mode)) m->settings.pad_mode[seat] = mode;
        return;
    }
    if (mode == 3) return;  // NeGcon exists only on the PlayStation profile
    // A keyboard seat keeps mode 2, the same rule pad_mode_fixup applies when the source changes.
    if (m->settings.player_source[seat] == LAUNCHER_SRC_KEYBOARD && mode != 2) return;
    // A negative mode or 0 becomes 1, and anything above 2 becomes 2.
    m->settings.pad_mode[seat] = mode < 0 ? 1 : clampi(mode, 1, 2);
}

// This count is the upper limit for captures and for storing bindings, so it must not exceed the
// 24 columns of the binding tables. Pad modes 1 and 3 use all of them on the PlayStation profile;
// otherwise the profile's own count applies.
int launcher_model_active_button_count(const LauncherModel* m, int seat) {
    if (!m || !m->profile) return 12;
    seat = clampi(seat, 0, 1);
    if (is_psx(m) && psx_pad_mode_listed(m->settings.pad_mode[seat])) return 24;
    return clampi(m->profile->pad_inputs, 0, 24);
}

void launcher_model_reset_player_bindings(LauncherModel* m, int seat) {
    // Without a defaults record there is nothing to copy from, so the bindings stay as they are.
    if (!m || !m->game || !m->game->offers_host_shortcuts || !m->has_defaults) return;
    seat = clampi(seat, 0, VANTOR_LAUNCHER_SEATS - 1);
    std::memcpy(m->settings.key_bindings[seat], m->defaults.key_bindings[seat], sizeof m->settings.key_bindings[seat]);
    std::memcpy(m->settings.pad_bindings[seat], m->defaults.pad_bindings[seat], sizeof m->settings.pad_bindings[seat]);
}

void launcher_model_deadzone_delta(LauncherModel* m, int seat, int delta) {
    // The sum is limited, not refused: 95 plus 10 gives 100.
    if (m) m->settings.deadzone[clampi(seat, 0, 7)] = clampi(m->settings.deadzone[clampi(seat, 0, 7)] + delta, 0, 100);
}

void launcher_model_set_deadzone(LauncherModel* m, int seat, int value) {
    if (m) m->settings.deadzone[clampi(seat, 0, 7)] = clampi(value, 0, 100);
}

const char* launcher_model_player_src_label(const LauncherModel* m, int seat) {
    if (!m) return "None";
    seat = clampi(seat, 0, 7);
    const int src = m->settings.player_source[seat];
    if (src <= 0) return "None";
    if (src == LAUNCHER_SRC_KEYBOARD)
        return G(m).offers_mouse_source && seat == 0 && m->settings.mouse_source ? "Keyboard + Mouse" : "Keyboard";
    if (src == LAUNCHER_SRC_GAMEPAD) {
        // The placeholder name "Gamepad" counts as no name, so the GUID is shown instead when
        // there is one.
        if (m->pad_name[seat][0] && std::strcmp(m->pad_name[seat], "Gamepad") != 0) return m->pad_name[seat];
        return m->settings.pad_guid[seat][0] ? m->settings.pad_guid[seat] : "Gamepad";
    }
    if (src == LAUNCHER_SRC_MOUSE) return is_psx(m) ? "PS1 Mouse" : "None";
    return is_psx(m) ? "GunCon" : "None";
}

// Switching the skip on only opens the confirmation, and launcher_model_skip_confirm sets the
// flag. Switching it off takes effect at once.
void launcher_model_request_skip_toggle(LauncherModel* m) {
    if (!m) return;
    if (m->settings.skip_launcher) m->settings.skip_launcher = 0;
    else m->skip_confirm_open = 1;
}
void launcher_model_skip_confirm(LauncherModel* m) {
    if (!m) return;
    m->settings.skip_launcher = 1;
    m->skip_confirm_open = 0;
}
void launcher_model_skip_cancel(LauncherModel* m) {
    if (m) m->skip_confirm_open = 0;
}

int launcher_model_begin_capture_slot(LauncherModel* m, int input, int slot) {
    if (!m) return 0;
    const int count = launcher_model_active_button_count(m, m->controller_tab);
    // An input out of range opens nothing and returns the number of inputs; a capture already
    // running is left as it was.
    if (input < 0 || input >= count) return count;
    start_capture(m, input, slot, 0);
    return 1;
}

int launcher_model_begin_capture(LauncherModel* m, int input) { return launcher_model_begin_capture_slot(m, input, 0); }

int launcher_model_begin_pad_capture(LauncherModel* m, int input) {
    if (!m) return 0;
    const int count = launcher_model_active_button_count(m, m->controller_tab);
    if (input < 0 || input >= count) {
        // Unlike the key version, an input out of range turns a running capture into a pad
        // capture.
        if (m->capture_active) m->capture_pad = 1;
        return count;
    }
    start_capture(m, input, 0, 1);
    return 1;
}

void launcher_model_begin_map_all(LauncherModel* m) {
    if (!m || !is_psx(m)) return;
    m->map_all_active = 1;
    m->map_all_pad = 0;
    m->map_all_step = 0;
    const int seat = clampi(m->controller_tab, 0, 7);
    if (gamepad_seat(m, seat)) {
        m->map_all_pad = 1;
        launcher_model_begin_pad_capture(m, 0);
    } else if (launcher_model_active_button_count(m, seat) > 0) {
        launcher_model_begin_capture(m, 0);
    }
}

void launcher_model_map_all_advance(LauncherModel* m) {
    if (!m || !m->map_all_active) return;
    // Steps 0..23 match the table's 24 entries, so the step to 24 ends the run and clears its
    // state. The bindings stored so far stay.
    if (++m->map_all_step > 23) {
        m->map_all_active = m->map_all_pad = m->capture_active = m->capture_pad = 0;
        m->map_all_step = m->map_all_wait_release = 0;
        return;
    }
    // The step is a position in the table, not an input: step 4 asks for input 16.
    const int input = kPsxGamepadBindOrder[m->map_all_step];
    const int seat = clampi(m->controller_tab, 0, 7);
    // The device is looked up again at each step, so a pad assigned or removed during the run
    // changes what the next capture waits for.
    m->map_all_pad = gamepad_seat(m, seat) ? 1 : 0;
    // The button that bound the last input is still down; it must not bind the next one too.
    m->map_all_wait_release = m->map_all_pad;
    if (input < launcher_model_active_button_count(m, seat)) start_capture(m, input, 0, m->map_all_pad);
    else if (m->map_all_pad && m->capture_active) m->capture_pad = 1;
}

void launcher_model_begin_assist_capture(LauncherModel* m, int index, int pad) {
    // The limit of eight is the length of the hotkey arrays in the settings, however many
    // shortcuts the host declares.
    if (!m || !m->game || index < 0 || index >= clampi(m->game->host_shortcut_count, 0, 8)) return;
    m->capture_active = 1;
    m->capture_assist = 1;
    m->capture_pad = pad ? 1 : 0;
    m->capture_index = index;
    m->capture_slot = 0;
    m->hk_capture_active = 0;
}

namespace {

// capture_index is a shortcut number while capture_assist is set and an input number otherwise.
// Storing does not close the capture; the caller then cancels it or advances map-all.
void store_capture(LauncherModel* m, int value, bool pad) {
    if (m->capture_assist) {
        if (m->game && m->capture_index < clampi(m->game->host_shortcut_count, 0, 8))
            (pad ? m->settings.hotkey_pads : m->settings.hotkey_keys)[m->capture_index] = value;
        return;
    }
    const int seat = clampi(m->controller_tab, 0, 7);
    // Checked again because the pad mode may have changed since the capture began, which can lower
    // the number of inputs below the index.
    if (m->capture_index < 0 || m->capture_index >= launcher_model_active_button_count(m, seat)) return;
    (pad ? m->settings.pad_bindings : m->settings.key_bindings)[seat][m->capture_index] = value;
}

}  // namespace

// A key is ignored while the capture waits for a pad button, and launcher_model_set_captured_pad
// ignores buttons while it waits for a key.
void launcher_model_set_captured_key(LauncherModel* m, int key) {
    if (m && m->capture_active && !m->capture_pad) store_capture(m, key, false);
}

void launcher_model_set_captured_pad(LauncherModel* m, int code) {
    if (m && m->capture_active && m->capture_pad) store_capture(m, code, true);
}

// Also ends a map-all run. Bindings already stored are not undone, and the hotkey and camera
// captures have their own cancel calls.
void launcher_model_cancel_capture(LauncherModel* m) {
    if (!m) return;
    m->capture_active = m->capture_assist = m->capture_pad = 0;
    m->map_all_active = m->map_all_pad = m->map_all_step = 0;
    m->map_all_wait_release = m->capture_mouse_ok = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* m, int hotkey) {
    // The range 0..26 matches the 27 names in launcher_hotkey_name; a new hotkey needs both
    // changed.
    if (!m || hotkey < 0 || hotkey > 26) return;
    m->capture_active = m->camera_capture_active = 0;
    m->hk_capture_active = 1;
    m->hk_capture_index = hotkey;
    m->hk_capture_slot = 0;
}

void launcher_model_cancel_hk_capture(LauncherModel* m) {
    if (m) m->hk_capture_active = 0;
}

void launcher_model_begin_camera_capture(LauncherModel* m, int control) {
    if (!m || control < 0 || control > 11) return;
    // The other two captures are closed first, so the next input is taken for the camera control
    // alone.
    m->capture_active = m->hk_capture_active = 0;
    m->capture_pad = 0;
    m->camera_capture_active = 1;
    m->camera_capture_index = control;
}

void launcher_model_cancel_camera_capture(LauncherModel* m) {
    if (m) m->camera_capture_active = 0;
}

const char* launcher_button_name(int i) {
    // The generic pad's inputs, as the SNES profile lists them.
    const LauncherSystemProfile& generic = launcher_system_profiles[1];
    return i >= 0 && i < generic.input_label_count ? generic.input_labels[i] : "?";
}

const char* launcher_view_name(int i) {
    // The limit of 8 in the return below is written by hand and has to follow the length of this
    // list.
    static const char* const names[] = {"Dashboard", "Settings", "Controller", "Netplay", "Mods", "Assist Tools", "Credits", "Lobby"};
    return i >= 0 && i < 8 ? names[i] : "?";
}

const char* launcher_source_name(int i) {
    static const char* const names[] = {"None", "Keyboard", "Gamepad", "PS1 Mouse", "GunCon"};
    return i >= 0 && i < 5 ? names[i] : "?";
}

const char* launcher_hotkey_name(int i) {
    static const char* const names[] = {
        "Fullscreen",      "Reset",           "Pause",          "Pause (dimmed)",   "Fast-forward",
        "Window bigger",   "Window smaller",  "Volume up",      "Volume down",      "FPS readout",
        "Toggle renderer", "Solar level up",  "Solar level down", "Resume live solar", "Rewind",
        "Save states menu", "Open launcher",  "Fast-forward toggle", "Quick save",  "Quick load",
        "Toggle scanlines", "Record replay",  "Analog button",  "Runtime menu",     "Swap controller ports",
        "Capture mouse",   "Diagnostic capture mark",
    };
    constexpr int n = static_cast<int>(sizeof names / sizeof names[0]);
    return i >= 0 && i < n ? names[i] : "?";
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value) {
    // The finite test is needed because clamping does not remove a NaN. Ordinary values are
    // limited, so 0.9 becomes 0.5.
    if (m && std::isfinite(value)) m->settings.mouse_sensitivity = std::clamp(value, 0.01f, 0.5f);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
    if (m) m->settings.mouse_invert_x = !m->settings.mouse_invert_x;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
    if (m) m->settings.mouse_invert_y = !m->settings.mouse_invert_y;
}

void launcher_model_set_mouse_bind(LauncherModel* m, int button, int input) {
    // Every negative input is stored as -1, so a single value stands for no input.
    if (m && button >= 0 && button < 3) m->settings.mouse_bind[button] = input < 0 ? -1 : input;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value) {
    if (m && m->game && m->game->offers_gyro && std::isfinite(value))
        m->settings.gyro_sensitivity = std::clamp(value, 0.25f, 4.0f);
}

void launcher_model_reset_assist_bindings(LauncherModel* m) {
    // Both default tables must be present; with one missing, neither keys nor pad buttons are
    // reset.
    if (!m || !m->game || !m->game->hotkey_key_defaults || !m->game->hotkey_pad_defaults) return;
    // The default tables hold one entry per shortcut.
    for (int i = 0; i < std::clamp(m->game->host_shortcut_count, 0, 8); ++i) {
        m->settings.hotkey_keys[i] = m->game->hotkey_key_defaults[i];
        m->settings.hotkey_pads[i] = m->game->hotkey_pad_defaults[i];
    }
}
