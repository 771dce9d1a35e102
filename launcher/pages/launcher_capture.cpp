// Capture filter and gamepad binding labels (see the header).
#include "launcher/pages/launcher_capture.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_seats.h"
#include "launcher/services/launcher_bindings.h"

namespace {

// Turns SDL events into bindings while the model has a capture pending, and binding codes back
// into text. try_capture deals with keys and mouse buttons itself and hands the remaining events
// of a gamepad capture to assist_pad or player_pad. A result goes to the model when the target is
// a host shortcut or model_only holds, otherwise straight into the store behind m->binds. All
// capture state lives in the model, so storing a binding must be followed by a cancel or, in the
// map-all walk, an advance.
constexpr int kAxisThreshold = 20000;  // of +-32767: a deliberate push, not stick drift
// Well below kAxisThreshold, so a stick at 12000 neither binds nor counts as released; the map-all
// walk keeps waiting until it is back near the centre.
constexpr int kRestAxis = 7999;

bool is_psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->id, "psx") == 0; }
bool is_n64(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->id, "n64") == 0; }
int key_slots(const LauncherModel* m) { return !m->profile ? 0 : m->profile->key_slots; }
bool bindings_in_settings(const LauncherModel* m) { return m->game && m->game->offers_host_shortcuts; }
// Outside the PlayStation profile, a host with shortcuts gets the captured code through the model.
// The PlayStation profile writes player bindings to m->binds even when the host offers shortcuts.
bool model_only(const LauncherModel* m) { return bindings_in_settings(m) && !is_psx(m); }
// Clamped to 0..7 so that it can index the per-seat arrays: tab -1 gives 0, tab 9 gives 7. The
// binding calls count players from 1, hence seat(m) + 1 there.
int seat(const LauncherModel* m) { return m->controller_tab < 0 ? 0 : m->controller_tab > 7 ? 7 : m->controller_tab; }

// After a stored or cleared binding: the map-all walk moves on, a single capture ends.
void advance_or_cancel(LauncherModel* m) {
    if (m->map_all_active)
        launcher_model_map_all_advance(m);
    else
        launcher_model_cancel_capture(m);
}

// Code 0 clears the binding, keys come as SDL scancodes and mouse buttons as 512 + button. The
// model branch must stay first: an N64 profile whose host offers shortcuts belongs there, not in
// the N64 store call.
void store_key(LauncherModel* m, uint32_t code) {
    const int player = seat(m) + 1, input = m->capture_index;
    if (m->capture_assist || model_only(m))
        launcher_model_set_captured_key(m, static_cast<int>(code));
    else if (m->profile && std::strcmp(m->profile->id, "n64") == 0)
        // The N64 store keeps both key slots of an input itself.
        launcher_binds_set_field(m->binds, player, input, m->capture_slot, 1, static_cast<int32_t>(code));
    else if (key_slots(m) > 1)
        launcher_binds_set_button_slot(m->binds, player, input, m->capture_slot, code);
    else
        launcher_binds_set_button(m->binds, player, input, code);
}

// The pad whose events a player's pad capture takes: the seat's connected pad, else the
// connected pad with the seat's identifier; -1 when none is known.
int32_t capture_pad_of(const LauncherModel* m) {
    const int s = seat(m);
    if (m->pad_index[s] > 0) return m->pad_index[s];
    if (m->settings.player_source[s] != LAUNCHER_SRC_GAMEPAD || !m->settings.pad_guid[s][0]) return -1;
    // An SDL GUID names a kind of pad rather than one device, so of two identical pads the first
    // in SDL's order is taken.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        char guid[40];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), guid, sizeof guid);
        // Events carry the instance id in their which field; i is only a device index and may
        // shift when a pad is plugged in or removed.
        if (std::strcmp(guid, m->settings.pad_guid[s]) == 0) return SDL_JoystickGetDeviceInstanceID(i);
    }
    return -1;
}

bool pad_event(const SDL_Event* e) {
    return e->type == SDL_CONTROLLERBUTTONDOWN || e->type == SDL_CONTROLLERBUTTONUP ||
           e->type == SDL_CONTROLLERAXISMOTION;
}
int32_t pad_of_event(const SDL_Event* e) {
    // Axis and button events are different members of the union, so this may only be given events
    // that pad_event accepted.
    return e->type == SDL_CONTROLLERAXISMOTION ? e->caxis.which : e->cbutton.which;
}

void assist_pad(LauncherModel* m, const SDL_Event* e) {
    if (e->type == SDL_CONTROLLERBUTTONDOWN && e->cbutton.button < 32) {
        const int b = e->cbutton.button;
        // The pressed button is added by hand, so the mask is never zero even if the pad cannot be
        // found by its id.
        const uint32_t mask = launcher_input_gamepad_button_mask(e->cbutton.which) | (1u << b);
        int code;
        // Clearing the lowest set bit leaves something only when two or more buttons are held.
        // Buttons 0 and 4 give mask 17, 17 & 16 is 16, and the chord is stored as 1017.
        if (mask & (mask - 1)) {
            code = 1000 + static_cast<int>(mask);
        } else {
            // Select is the shortcut modifier of the PlayStation profile; alone it binds nothing.
            if (std::strcmp(settings_pad_button_label(b), "select") == 0) return;
            // Select pressed alone has returned above with the capture still armed, so pressing a
            // second button while it is held completes a chord.
            code = launcher_model_assist_pad_button_capture_binding(m, m->capture_index, b);
        }
        launcher_model_set_captured_pad(m, code);
        launcher_model_cancel_capture(m);
    } else if (e->type == SDL_CONTROLLERAXISMOTION &&
               (e->caxis.value >= kAxisThreshold || e->caxis.value <= -kAxisThreshold)) {
        // Two codes per axis, the odd one for the positive direction: axis 4 pushed positive gives
        // 109, which settings_pad_label reads back as 109 / 2 - 50 = 4 with a plus.
        launcher_model_set_captured_pad(m, 100 + 2 * e->caxis.axis + (e->caxis.value > 0 ? 1 : 0));
        launcher_model_cancel_capture(m);
    }
}

void player_pad(LauncherModel* m, const SDL_Event* e) {
    if (!pad_event(e)) return;
    const int32_t pad = capture_pad_of(m);
    if (pad >= 0 && pad_of_event(e) != pad) return;
    // With no known pad these two profiles bind nothing, while the other profiles accept events
    // from whichever pad sends them.
    if (pad < 0 && (is_psx(m) || is_n64(m))) return;
    // Events are dropped until the pad is at rest, so one long push cannot bind several inputs of
    // the walk. The event that ends the wait is dropped as well.
    if (m->map_all_wait_release) {
        if (launcher_input_gamepad_at_rest(pad_of_event(e))) m->map_all_wait_release = 0;
        return;
    }
    const int player = seat(m) + 1, input = m->capture_index;
    if (e->type == SDL_CONTROLLERBUTTONDOWN) {
        const int b = e->cbutton.button;
        if (is_psx(m)) {
            // The d-pad inputs take only their own direction, and the d-pad binds nothing else,
            // so a capture never leaves a direction on the wrong input.
            const bool dpad_button = b >= SDL_CONTROLLER_BUTTON_DPAD_UP && b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
            // Inputs 0..3 follow SDL's order up, down, left, right, so input 2 accepts only
            // DPAD_UP + 2, which is left. For other inputs the second half of the conditional
            // rejects the whole d-pad.
            if (input >= 0 && input <= 3 ? b != input + SDL_CONTROLLER_BUTTON_DPAD_UP : dpad_button) return;
        }
        // Model codes number buttons from 1 because 0 means unbound. The store takes a kind
        // instead: 1 for a button, 2 for an axis with its sign, 0 to clear.
        if (model_only(m))
            launcher_model_set_captured_pad(m, b + 1);
        else
            launcher_binds_set_pad_button(m->binds, player, input, 1, b, 0);
    } else if (e->type == SDL_CONTROLLERAXISMOTION) {
        const int a = e->caxis.axis, v = e->caxis.value;
        if (v < kAxisThreshold && v > -kAxisThreshold) return;
        const bool stick_axis = a <= SDL_CONTROLLER_AXIS_RIGHTY;
        // Stick axes fit only inputs 16..23 here. The trigger axes come after RIGHTY in SDL's
        // order and so pass this test for every input.
        if (is_psx(m) && stick_axis && (input < 16 || input > 23)) return;
        if (model_only(m))
            launcher_model_set_captured_pad(m, 100 + 2 * a + (v > 0 ? 1 : 0));
        else
            launcher_binds_set_pad_button(m->binds, player, input, 2, a, v > 0 ? 1 : -1);
    } else {
        // Button releases get past pad_event so that they can end the wait for rest, but they bind
        // nothing.
        return;
    }
    advance_or_cancel(m);
}

}  // namespace

const char* settings_pad_button_label(int button) {
    const char* n = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
    if (!n || !*n) return "button";
    static const char* const kRenamed[][2] = {{"back", "select"},       {"leftstick", "l3"}, {"rightstick", "r3"},
                                              {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
    for (const auto& r : kRenamed)
        if (std::strcmp(n, r[0]) == 0) return r[1];
    return n;
}

int settings_pad_label(int32_t code, char* buffer, size_t size) {
    char text[96] = "(unbound)";
    if (code >= 1 && code <= 99) {
        std::snprintf(text, sizeof text, "%s", settings_pad_button_label(code - 1));
    } else if (code >= 100 && code <= 999) {
        // The integer division drops the direction: 104 and 105 both give axis 2, shown with minus
        // and plus.
        const char* n = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(code / 2 - 50));
        std::snprintf(text, sizeof text, "%s%s", n && *n ? n : "axis", code % 2 ? "+" : "-");
    } else if (code >= 1000) {
        const uint32_t mask = static_cast<uint32_t>(code - 1000);
        size_t used = 0;
        // Code 1017 gives mask 17, bits 0 and 4, and reads "a + select".
        for (int bit = 0; bit < 31 && mask; ++bit) {
            if (!(mask & (1u << bit))) continue;
            const int n = std::snprintf(text + used, sizeof text - used, "%s%s", used ? " + " : "",
                                        settings_pad_button_label(bit));
            if (n < 0 || used + static_cast<size_t>(n) >= sizeof text - 1) break;
            used += static_cast<size_t>(n);
        }
        if (!used) std::snprintf(text, sizeof text, "(unbound)");
    }
    // Returns the full text's length as snprintf does, so a result of size or more means the
    // buffer holds a shortened label.
    return std::snprintf(buffer, size, "%s", text);
}

bool launcher_input_gamepad_at_rest(int32_t instance_id) {
    SDL_GameController* c = SDL_GameControllerFromInstanceID(instance_id);
    if (!c) return true;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
        if (SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b))) return false;
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
        const int v = SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(a));
        if (v > kRestAxis || v < -kRestAxis) return false;
    }
    return true;
}

uint32_t launcher_input_gamepad_button_mask(int32_t instance_id) {
    SDL_GameController* c = SDL_GameControllerFromInstanceID(instance_id);
    uint32_t mask = 0;
    // Testing c in the loop condition makes a pad that is gone yield an empty mask.
    for (int b = 0; c && b < SDL_CONTROLLER_BUTTON_MAX && b < 32; ++b)
        if (SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b))) mask |= 1u << b;
    return mask;
}

bool try_capture(LauncherModel* m, const SDL_Event* e) {
    if (!m || !e || (!m->capture_active && !m->hk_capture_active && !m->camera_capture_active)) return false;
    const bool key_down = e->type == SDL_KEYDOWN;
    const SDL_Scancode sc = key_down ? e->key.keysym.scancode : SDL_SCANCODE_UNKNOWN;
    // Checks both the physical key and the layout's meaning, so a key remapped to Escape also
    // leaves the capture. It ends all three kinds of capture at once.
    if (key_down && (sc == SDL_SCANCODE_ESCAPE || e->key.keysym.sym == SDLK_ESCAPE)) {
        launcher_model_cancel_capture(m);
        launcher_model_cancel_hk_capture(m);
        launcher_model_cancel_camera_capture(m);
        return true;
    }
    if (key_down && sc == SDL_SCANCODE_BACKSPACE && !e->key.repeat) {
        if (m->camera_capture_active) {
            launcher_binds_set_camera(m->binds, m->camera_capture_index, 0);
            launcher_model_cancel_camera_capture(m);
        } else if (m->hk_capture_active && !m->capture_active) {
            launcher_binds_set_hotkey_slot(m->binds, m->hk_capture_index, m->hk_capture_slot, 0, 0);
            launcher_model_cancel_hk_capture(m);
        } else if (m->capture_pad) {
            if (m->capture_assist || model_only(m))
                launcher_model_set_captured_pad(m, 0);
            else
                launcher_binds_set_pad_button(m->binds, seat(m) + 1, m->capture_index, 0, 0, 0);
            advance_or_cancel(m);
        } else {
            store_key(m, 0);
            advance_or_cancel(m);
        }
        return true;
    }
    if (key_down) {
        if (m->camera_capture_active) {
            launcher_binds_set_camera(m->binds, m->camera_capture_index, static_cast<uint32_t>(sc));
            launcher_model_cancel_camera_capture(m);
        } else if (m->hk_capture_active && !m->capture_active) {
            // A modifier alone waits for the key it modifies.
            if (sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI) return true;
            // Lock keys and the GUI keys are masked out, so Num Lock being on does not become part
            // of the hotkey. Hotkeys keep the layout's key symbol, whereas player inputs keep the
            // scancode, a position on the keyboard.
            const uint16_t mods = static_cast<uint16_t>(e->key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_SHIFT));
            if (is_psx(m))
                launcher_binds_set_hotkey_slot(m->binds, m->hk_capture_index, m->hk_capture_slot, e->key.keysym.sym, mods);
            else
                launcher_binds_set_hotkey(m->binds, m->hk_capture_index, e->key.keysym.sym, mods);
            launcher_model_cancel_hk_capture(m);
        } else if (!m->capture_pad) {
            // A held key must not bind every following input of the walk.
            if (m->map_all_active && e->key.repeat) return true;
            store_key(m, static_cast<uint32_t>(sc));
            advance_or_cancel(m);
        }
        return true;
    }
    // Keys are done by now. Camera and hotkey captures accept nothing else, yet the event is still
    // consumed so that a click cannot reach the page underneath.
    if (m->camera_capture_active || !m->capture_active) return true;
    if (!m->capture_pad) {
        if (e->type == SDL_MOUSEBUTTONDOWN && !m->capture_assist && !model_only(m) && key_slots(m) > 1 &&
            m->capture_mouse_ok && e->button.button >= 1 && e->button.button <= 5) {
            // SDL scancodes stay below 512, so the offset keeps mouse buttons distinct from keys:
            // the left button is stored as 513.
            store_key(m, 512u + e->button.button);
            advance_or_cancel(m);
        }
        return true;
    }
    if (m->capture_assist)
        assist_pad(m, e);
    else
        player_pad(m, e);
    return true;
}
