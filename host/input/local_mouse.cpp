// Local mouse adapter over SDL (see the header).
#include "host/input/local_mouse.h"
#include "core/state_contents.h"
#include "host/input/input_state.h"

#include <cstdio>

#include "config/runtime_paths.h"
#include "core/psx_cycles.h"
#include "core/netplay_probe.h"
#include "state/rollback_selfcheck.h"
#include "host/input/local_mouse_policy.h"
#include "host/input/netplay_stub.h"
#include "host/input/pad_external_input.h"
#include "host/input/pad_sampling.h"
#include "host/input/psx_keybinds.h"
#include "host/osd/host_ui_slots.h"
#include "host/osd/host_osd.h"
#include "state/rewind.h"

namespace {

using psx::MouseControl;

// The window is borrowed, never destroyed here. Both fields are set by psx_local_mouse_begin and
// reused by every update() that events and pad samples trigger before the next begin.
struct Adapter {
    SDL_Window* window = nullptr;
    bool live = false;
};
Adapter s_adapter;

// Puts keys and mouse buttons in the one number space the keybinds use: a key is its scancode, a
// mouse button 512 plus its SDL number, so button 3 gives 515. 0 means no control.
uint32_t binding_code(MouseControl c) {
    switch (c) {
    case MouseControl::Escape: return SDL_SCANCODE_ESCAPE;
    case MouseControl::LeftAlt: return SDL_SCANCODE_LALT;
    case MouseControl::None: return 0;
    default: return 512 + static_cast<uint32_t>(c);
    }
}

bool capture(void*, bool on) {
    // With no window, letting go counts as success and capturing as failure.
    if (!s_adapter.window) return !on;
    return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
}
void suppress(void*, MouseControl c) { psx_keybinds_suppress_control(1, binding_code(c)); }
void notice(void*, const char* text) { host_osd_push(text, 2000); }

// Built on first use and shared by every function here. The callbacks ignore their first argument
// because their state lives in s_adapter.
psx::LocalMousePolicy& policy() {
    static psx::LocalMousePolicy p({nullptr, capture, suppress, notice});
    return p;
}

uint64_t now_ns() { return SDL_GetTicks64() * 1000000ull; }

bool window_focused() {
    if (!s_adapter.window) return false;
    const uint32_t f = SDL_GetWindowFlags(s_adapter.window);
    return (f & SDL_WINDOW_INPUT_FOCUS) && !(f & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN));
}

bool hold_bound() {
    const uint32_t code = binding_code(policy().hold_control());
    // None has code 0; leaving here keeps it from matching a slot whose stored code is 0.
    if (!code) return false;
    for (int i = 0; i < PSX_KEYBIND_INPUTS; i++)
        if (psx_keybinds_get_button(1, i) == code || psx_keybinds_get_button_alt(1, i) == code) return true;
    return false;
}

// The snapshot as of now: the window's state with the pad's last fold.
void update() {
    // Starts from the policy's current snapshot so the pad fields written by psx_local_mouse_pad
    // survive; only the three window and binding fields are refreshed.
    psx::LocalMouseHost h = policy().host();
    h.live = s_adapter.live;
    h.focused = window_focused();
    h.hold_bound = hold_bound();
    policy().update(now_ns(), h);
}

bool from_game_window(uint32_t window_id) {
    return s_adapter.window && SDL_GetWindowID(s_adapter.window) == window_id;
}

// SDL buttons 1 to 5 share their numbers with MouseControl; 0, 6 and above become None, which
// callers drop.
MouseControl button_control(uint8_t button) {
    return button >= 1 && button <= 5 ? static_cast<MouseControl>(button) : MouseControl::None;
}

// A control event: consumed by the policy, or because player 1's binding had it suppressed.
bool control(uint64_t t, MouseControl c, bool pressed, bool repeat) {
    // The policy goes first, so a suppression it sets through its callback is already visible to
    // the check below.
    bool consumed = policy().control(t, now_ns(), c, pressed, repeat);
    const uint32_t code = binding_code(c);
    if (code && psx_keybinds_control_suppressed(1, code)) {
        consumed = true;
        // Suppression lasts until the button or key goes up; presses and repeats before that stay
        // consumed.
        if (!pressed) psx_keybinds_release_control(1, code);
    }
    return consumed;
}

}  // namespace

extern "C" {

int psx_mod_set_local_mouse_policy(const DAREruMousePolicy* p) {
    if (policy().install(p)) return 1;
    std::fprintf(stderr,
                 "ambertide: local mouse policy rejected (null/invalid, struct_size %u expected %u, or one is already "
                 "registered)\n",
                 p ? p->struct_size : 0u, unsigned(sizeof(DAREruMousePolicy)));
    return 0;
}

// Only 0 and 1 are accepted: 2 returns 0 without reaching the policy.
int psx_mod_set_local_mouse_persistent_capture(int enabled) {
    return (enabled == 0 || enabled == 1) && policy().persistent_capture(enabled == 1) ? 1 : 0;
}

int psx_mod_set_local_mouse_capture_across_transitions(int enabled) {
    return (enabled == 0 || enabled == 1) && policy().capture_across_transitions(enabled == 1) ? 1 : 0;
}

int psx_local_mouse_installed(void) { return policy().installed() ? 1 : 0; }

// Keeps the window and live flag but marks the pad's last fold invalid, so the snapshot claims no
// usable pad until psx_local_mouse_pad runs again.
void psx_local_mouse_reset(void) {
    policy().reset();
    psx::LocalMouseHost h = policy().host();
    h.valid = h.analog = false;
    policy().set_host(h);
}

void psx_local_mouse_clear(void) {
    policy().clear();
    s_adapter = Adapter{};
}

void psx_local_mouse_begin(SDL_Window* window, int live) {
    if (!policy().installed()) return;
    // A changed window resets the policy before the new pointer is stored, so callbacks during the
    // reset still see the old one.
    if (window != s_adapter.window) policy().reset();
    s_adapter.window = window;
    s_adapter.live = live != 0;
    update();
    const uint64_t now = now_ns();
    // The global query also sees a left button held or released outside the game window, for which
    // no event may have arrived.
    policy().sync_left(now, (SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0);
    const MouseControl hold = policy().hold_control();
    // Stays true for hold controls other than Right and LeftAlt, so no release is made up for
    // them.
    bool held = true;
    if (hold == MouseControl::Right) held = (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_RMASK) != 0;
    else if (hold == MouseControl::LeftAlt) held = SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_LALT] != 0;
    // Supplies the release that was missed, for instance while another window had focus. It calls
    // the policy directly, so keybind suppression is left alone.
    if (!held) policy().control(0, now, hold, false, false);
}

bool psx_local_mouse_event(const SDL_Event* e) {
    if (!e) return false;
    // Even with no policy installed, a control still suppressed in player 1's bindings is
    // swallowed until its release, which also lifts the suppression.
    if (!policy().installed()) {
        uint32_t code = 0;
        if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP) code = 512 + e->button.button;
        else if (e->type == SDL_KEYDOWN || e->type == SDL_KEYUP) code = e->key.keysym.scancode;
        if (!code || !psx_keybinds_control_suppressed(1, code)) return false;
        if (e->type == SDL_MOUSEBUTTONUP || e->type == SDL_KEYUP) psx_keybinds_release_control(1, code);
        return true;
    }
    // Refreshes focus and bindings first, so the policy judges this event by the present window
    // state.
    update();
    const uint64_t t = e->common.timestamp * 1000000ull;
    switch (e->type) {
    // Losing the window resets the policy, yet the event returns false so other handlers still get
    // it.
    case SDL_WINDOWEVENT:
        if (from_game_window(e->window.windowID) &&
            (e->window.event == SDL_WINDOWEVENT_HIDDEN || e->window.event == SDL_WINDOWEVENT_MINIMIZED ||
             e->window.event == SDL_WINDOWEVENT_FOCUS_LOST))
            policy().reset();
        return false;
    case SDL_MOUSEMOTION:
        if (from_game_window(e->motion.windowID) && e->motion.which != SDL_TOUCH_MOUSEID)
            policy().motion(t, now_ns(), e->motion.xrel, e->motion.yrel);
        return false;
    case SDL_MOUSEWHEEL: {
        if (!from_game_window(e->wheel.windowID)) return false;
        // Undoes a flipped wheel on both axes: a flipped preciseY of 1.0 reaches the policy as
        // -1.0.
        const double flip = e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
        return policy().wheel(t, now_ns(), flip * e->wheel.preciseX, flip * e->wheel.preciseY);
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const bool down = e->type == SDL_MOUSEBUTTONDOWN;
        const MouseControl c = button_control(e->button.button);
        if (c == MouseControl::None || e->button.which == SDL_TOUCH_MOUSEID) return false;
        // Only presses must belong to the game window. A release elsewhere still passes, or a
        // control pressed here would stay held.
        if (down && !from_game_window(e->button.windowID)) return false;
        return control(t, c, down, false);
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        if (!from_game_window(e->key.windowID)) return false;
        const SDL_Scancode sc = e->key.keysym.scancode;
        const MouseControl c = sc == SDL_SCANCODE_ESCAPE ? MouseControl::Escape
                               : sc == SDL_SCANCODE_LALT ? MouseControl::LeftAlt
                                                         : MouseControl::None;
        if (c == MouseControl::None) return false;
        return control(t, c, e->type == SDL_KEYDOWN, e->key.repeat != 0);
    }
    default:
        return false;
    }
}

// The stick bytes are read for the snapshot, then handed to the policy by pointer; the snapshot
// must be stored before update(), which starts from the stored copy.
void psx_local_mouse_pad(int valid, int analog, uint16_t buttons, uint8_t* rx, uint8_t* ry) {
    if (!policy().installed() || !rx || !ry) return;
    psx::LocalMouseHost h = policy().host();
    h.valid = valid != 0;
    h.analog = analog != 0;
    h.buttons = buttons;
    // Taken before sample() receives the pointers, so it reflects the pad's own stick: 0x80, 0x80
    // is centred, 0x80, 0x81 is deflected.
    h.right_stick_deflected = *rx != 0x80 || *ry != 0x80;
    // Button bits are active low: 0xFFF7 has bit 3 clear and means pressed, 0xFFFF means released.
    h.start_pressed = !(buttons & 0x0008);
    policy().set_host(h);
    update();
    policy().sample(now_ns(), rx, ry);
}

// The flags travel as a bare array, so their order and count must match what pad_ext_live expects.
// A route word of 0 counts as an override; only negative values mean none.
bool local_mouse_live(int override_word) {
    const uint32_t flags[11] = {
        override_word >= 0,
        runtime_paths_headless() ? 1u : 0u,
        psx_netplay_active() ? 1u : 0u,
        psx_netplay_is_resimulating() ? 1u : 0u,
        psx_selfcheck_input_locked() ? 1u : 0u,
        psx_selfcheck_resim_active() ? 1u : 0u,
        psx_cycles_render_pass_active() ? 1u : 0u,
        host_osd_ui_savestate_menu_open() ? 1u : 0u,
        psx_rewind_is_open() ? 1u : 0u,
        input_pad_sampling_guard_holds() ? 1u : 0u,
        psx_host_ui_capture_active() ? 1u : 0u,
    };
    return pad_ext_live(flags) != 0;
}

}  // extern "C"

// One record covers the whole adapter. Its entry in the state list has an empty reset, so a
// host-state reset leaves the window and live flag; psx_local_mouse_clear is what empties them.
const PsxStateRecord* local_mouse_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("local_mouse.window", s_adapter, PSX_STATE_SESSION)};
    *count = 1;
    return kRecords;
}
