// Stick conversion and mapped gamepad reads (see psx_stick.h). SDL's game controller state is
// read directly on every call; nothing here writes the port.
#include "host/input/psx_stick.h"
#include "core/state_contents.h"

#include <math.h>

#include <string>
#include <vector>

#include "host/input/input_ini.h"
#include "host/input/input_ini_internal.h"
#include "host/input/input_state.h"
#include "host/input/player_devices.h"
#include "host/input/player_devices_internal.h"
#include "host/input/psx_keybinds.h"

// Turns host input into the console's view of a pad: an active-low button word, where 0xFFFF means
// nothing pressed, and stick bytes centred on 0x80. Per-player reads take the map of the player's
// device, or the default map without a device id, and scan it against SDL's current state;
// keyboard players go through the key bindings instead. The any-input functions walk the connected
// gamepads through one shared helper that also opens and closes handles. The anti-deadzone and
// player 1's claimed buttons are shared state consulted as the reads run.
static int controller_anti_deadzone = 0;
static uint32_t g_p1_claimed_buttons = 0;

int psx_stick_anti_deadzone(void) { return controller_anti_deadzone; }
void psx_stick_set_anti_deadzone(int anti) { controller_anti_deadzone = anti; }
uint32_t psx_stick_p1_claimed(void) { return g_p1_claimed_buttons; }
void psx_stick_set_p1_claimed(uint32_t buttons) { g_p1_claimed_buttons = buttons; }

namespace {

const uint8_t* stick_sdl_keys() {
    int n = 0;
    const uint8_t* k = SDL_GetKeyboardState(&n);
    // An array shorter than 512 entries is refused, so readers can index any scancode up to 511.
    // They treat the null as no keyboard input.
    return n >= 512 ? k : nullptr;
}
const uint8_t* (*s_key_source)(void) = stick_sdl_keys;

// A player deadzone of 0 or less counts as unset and falls back to the shared one.
int stick_deadzone(const PlayerInput& p) { return p.deadzone >= 1 ? p.deadzone : controller_deadzone; }

bool stick_source_active(SDL_GameController* pad, const PadSource& s, int dz, bool analog,
                         uint32_t claimed) {
    if (s.kind == PAD_SRC_BUTTON) {
        // Claims are bits by SDL button number. The index test comes first because shifting a
        // 32-bit value by 32 or more is undefined.
        if (s.index < 32 && (claimed >> s.index) & 1u) return false;
        return SDL_GameControllerGetButton(pad, (SDL_GameControllerButton)s.index) != 0;
    }
    // Axes 0 to 3 are the two sticks. In analog mode they must not press buttons as well; the
    // triggers, axes 4 and 5, still can.
    if (analog && s.index <= 3) return false;
    int v = SDL_GameControllerGetAxis(pad, (SDL_GameControllerAxis)s.index);
    // Both comparisons are strict: with dz 8000, a value of 8000 is off and 8001 is on.
    return s.kind == PAD_SRC_AXIS_POS ? v > dz : v < -dz;
}

uint16_t stick_scan(const PsxControllerMap& map, SDL_GameController* pad, int dz, bool analog,
                    uint32_t claimed) {
    uint16_t w = 0xFFFF;
    for (const PsxButtonMap& e : map) {
        bool on = false;
        for (const PadSource& s : e.sources) on = on || stick_source_active(pad, s, dz, analog, claimed);
        // A pressed entry clears its bits. An entry with mask 0 and digital_mask 0x0010 turns
        // 0xFFFF into 0xFFEF in digital mode and changes nothing in analog mode.
        if (on) w &= (uint16_t)~(analog ? e.mask : (e.mask | e.digital_mask));
    }
    return w;
}

bool stick_is_single(const PsxButtonMap& e, uint32_t kind, uint32_t axis) {
    return e.sources.size() == 1 && e.sources[0].kind == kind && e.sources[0].index == axis;
}

// Passes analog as false so that stick axes count as sources here, and no claims, so a claimed
// button bound to a stick direction still moves the stick.
bool stick_entry_on(const PsxButtonMap& e, SDL_GameController* pad, int dz) {
    for (const PadSource& s : e.sources)
        if (stick_source_active(pad, s, dz, false, 0)) return true;
    return false;
}

// One stick from four map entries (up, down, left, right) over axes ax (X) and ax+1 (Y).
void stick_one(const PsxControllerMap& map, int first, int ax, SDL_GameController* pad, int dz,
               bool twist, uint8_t* x, uint8_t* y) {
    const PsxButtonMap &up = map[first], &down = map[first + 1], &left = map[first + 2],
                       &right = map[first + 3];
    uint32_t axy = (uint32_t)ax + 1;
    // Proportional output needs all four directions bound to exactly their own half axis. One
    // remapped, extra or missing source sends the whole stick to the on/off path below, where a
    // direction is either fully deflected or not at all.
    if (stick_is_single(up, PAD_SRC_AXIS_NEG, axy) && stick_is_single(down, PAD_SRC_AXIS_POS, axy) &&
        stick_is_single(left, PAD_SRC_AXIS_NEG, (uint32_t)ax) &&
        stick_is_single(right, PAD_SRC_AXIS_POS, (uint32_t)ax)) {
        int vx = SDL_GameControllerGetAxis(pad, (SDL_GameControllerAxis)ax);
        int vy = SDL_GameControllerGetAxis(pad, (SDL_GameControllerAxis)axy);
        psx_stick_to_dualshock(vx, vy, dz, controller_anti_deadzone, x, y);
        // Twist converts X again as if Y were 0, so vertical movement neither helps X out of the
        // deadzone nor scales it down. Y keeps its radial value.
        if (twist) *x = psx_stick_axis_to_byte(vx, dz, controller_anti_deadzone);
        return;
    }
    // Bytes with no held direction keep their old value, so the caller must have centred them.
    // With opposite directions held, the later write wins: right over left, down over up.
    if (stick_entry_on(left, pad, dz)) *x = 0x00;
    if (stick_entry_on(right, pad, dz)) *x = 0xFF;
    if (stick_entry_on(up, pad, dz)) *y = 0x00;
    if (stick_entry_on(down, pad, dz)) *y = 0xFF;
}

}  // namespace

// Radial conversion: the deadzone is tested against the distance from the centre and both axes
// share one scale factor, which keeps the direction. With dz 8000 and anti 0, x 24000 and y 0 give
// 16000 / 24767 of full travel, about 21168, so X becomes 210 and Y stays 128.
void psx_stick_to_dualshock(int x, int y, int dz, int anti, uint8_t* out_x, uint8_t* out_y) {
    uint8_t ox = 0x80, oy = 0x80;
    if (dz < 0) dz = 0;
    double r = sqrt((double)x * x + (double)y * y);
    // Being strictly outside a deadzone of at least 0 keeps r above zero for the division below,
    // and the 32766 limit keeps 32767 - dz at least 1. A larger dz leaves the stick centred.
    if (dz <= 32766 && (double)dz < r) {
        // Only the travel is capped at 32767; the division by r below uses the true radius. Both
        // axes at 32767 have a radius near 46340 and come out at about 23170 each, byte 218 rather
        // than 255.
        double t = ((r < 32767.0 ? r : 32767.0) - dz) / (32767.0 - dz);
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        double a = anti < 0 ? 0 : (anti > 32767 ? 32767 : anti);
        // Maps the live range onto anti..32767, so the smallest deflection past the deadzone
        // already has a radius of about anti.
        double s = (a + (32767.0 - a) * t) / r;
        auto conv = [&](int v) {
            long q = lround(v * s);
            q = q < -32768 ? -32768 : (q > 32767 ? 32767 : q);
            return (uint8_t)((q + 0x8000) >> 8);
        };
        ox = conv(x);
        oy = conv(y);
    }
    if (out_x) *out_x = ox;
    if (out_y) *out_y = oy;
}

uint8_t psx_stick_axis_to_byte(int v, int dz, int anti) {
    uint8_t b;
    psx_stick_to_dualshock(v, 0, dz, anti, &b, nullptr);
    return b;
}

uint16_t pad_buttons_for(const PlayerInput& p, int player, bool analog) {
    if (!p.gamepad) return 0xFFFF;
    const PsxControllerMap& map = p.device[0] ? controller_map_for(p) : controller_map;
    // Claims hide buttons from player 1 only; other players' pads are read in full.
    return stick_scan(map, p.gamepad, stick_deadzone(p), analog, player == 1 ? psx_stick_p1_claimed() : 0);
}

void pad_sticks_for(const PlayerInput& p, int player, uint8_t out[4], bool twist) {
    out[0] = out[1] = out[2] = out[3] = 0x80;
    if (p.kind == PLAYER_DEVICE_KEYBOARD) {
        const uint8_t* keys = psx_stick_keyboard();
        // Without a key array or window focus the sticks stay centred, so keys typed into another
        // window do not move them.
        if (keys && psx_stick_window_focused()) psx_keybinds_sticks(keys, player, out);
        return;
    }
    if (p.kind != PLAYER_DEVICE_GAMEPAD || !p.gamepad) return;
    const PsxControllerMap& map = p.device[0] ? controller_map_for(p) : controller_map;
    int dz = stick_deadzone(p);
    // Map entries 16 to 19 and 20 to 23 hold up, down, left and right of the left and right stick.
    // Only the left stick's X can be read as a twist.
    stick_one(map, 16, 0, p.gamepad, dz, twist, &out[0], &out[1]);
    stick_one(map, 20, 2, p.gamepad, dz, false, &out[2], &out[3]);
}

bool controller_mapped_dpad_active(const PlayerInput& p, SDL_GameController* pad, int deadzone) {
    if (!pad) return false;
    const PsxControllerMap& map = p.device[0] ? controller_map_for(p) : controller_map;
    // Scanned as analog so that stick axes and digital_mask bits do not count as d-pad presses.
    uint16_t w = stick_scan(map, pad, deadzone > 0 ? deadzone : controller_deadzone, true, 0);
    // Bits 4 to 7 are the d-pad. A word of 0xFFEF leaves 0xE0 here, so one direction is held.
    return (w & 0x00F0) != 0x00F0;
}

namespace {
// Gamepads this mode opened itself (SDL counts opens, so each is opened once and closed once).
std::vector<SDL_GameController*> s_any_opened;

template <typename Fn>
void dev_any_each_gamepad(Fn fn) {
    // Drops unplugged pads before the walk. Erasing moves the next handle into slot k, so k
    // advances only past pads that stay.
    for (size_t k = 0; k < s_any_opened.size();) {
        if (SDL_GameControllerGetAttached(s_any_opened[k])) {
            k++;
            continue;
        }
        SDL_GameControllerClose(s_any_opened[k]);
        s_any_opened.erase(s_any_opened.begin() + (long)k);
    }
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; i++) {
        if (!SDL_IsGameController(i)) continue;
        // Finds a pad that is already open, here or by another owner, so it is not opened again
        // and the list never closes a handle it did not open.
        SDL_GameController* pad = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
        if (!pad) {
            pad = SDL_GameControllerOpen(i);
            if (!pad) continue;
            s_any_opened.push_back(pad);
        }
        char guid[64];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), guid, sizeof(guid));
        auto it = controller_maps_by_guid.find(guid);
        fn(pad, it == controller_maps_by_guid.end() ? controller_map : it->second);
    }
}
}  // namespace

uint16_t dev_any_controller_buttons(bool analog) {
    uint16_t w = 0xFFFF;
    dev_any_each_gamepad([&](SDL_GameController* pad, const PsxControllerMap& map) {
        w &= stick_scan(map, pad, controller_deadzone, analog, 0);
    });
    return w;
}

void dev_any_controller_sticks(uint8_t sticks[4]) {
    dev_any_each_gamepad([&](SDL_GameController* pad, const PsxControllerMap&) {
        for (int k = 0; k < 2; k++) {
            uint8_t x, y;
            psx_stick_to_dualshock(SDL_GameControllerGetAxis(pad, (SDL_GameControllerAxis)(2 * k)),
                                   SDL_GameControllerGetAxis(pad, (SDL_GameControllerAxis)(2 * k + 1)),
                                   controller_deadzone, controller_anti_deadzone, &x, &y);
            // A pad at rest writes nothing, so it cannot recentre a pair set by an earlier pad.
            // The caller must therefore fill in the starting values.
            if (x != 0x80 || y != 0x80) {
                sticks[2 * k] = x;
                sticks[2 * k + 1] = y;
            }
        }
    });
}

bool input_left_stick_deflected(SDL_GameController* pad, int deadzone) {
    if (!pad) return false;
    // Held as double because two axes at -32768 square and add up to 2147483648, one more than a
    // 32-bit int can hold.
    const double x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
    const double y = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
    return sqrt(x * x + y * y) > deadzone;
}

bool psx_stick_any_gamepad_button_down(void) {
    bool down = false;
    dev_any_each_gamepad([&](SDL_GameController* pad, const PsxControllerMap&) {
        // Once a button is found the remaining pads are no longer queried, though the walk still
        // opens them.
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && !down; b++)
            down = SDL_GameControllerGetButton(pad, (SDL_GameControllerButton)b) != 0;
    });
    return down;
}

bool dev_any_left_stick_deflected(int deadzone) {
    bool any = false;
    dev_any_each_gamepad([&](SDL_GameController* pad, const PsxControllerMap&) {
        any = any || input_left_stick_deflected(pad, deadzone);
    });
    return any;
}

void dev_any_close_all(void) {
    for (SDL_GameController* pad : s_any_opened) SDL_GameControllerClose(pad);
    s_any_opened.clear();
}

int p1_host_axis_value(void*, int axis) {
    SDL_GameController* pad = g_players[0].gamepad;
    if (!pad || axis < 0 || axis > 5) return 0;
    return SDL_GameControllerGetAxis(pad, (SDL_GameControllerAxis)axis);
}

uint16_t pad_from_keyboard(int player) {
    const uint8_t* keys = psx_stick_keyboard();
    if (!keys || !psx_stick_window_focused()) return 0xFFFF;
    int w = psx_keybinds_pad_word(keys, player);
    return (uint16_t)(w & 0xFFFF);  // -1 (nothing held, bad player) is 0xFFFF
}

void psx_stick_set_keyboard_source(const uint8_t* (*source)(void)) {
    s_key_source = source ? source : stick_sdl_keys;
}

const uint8_t* psx_stick_keyboard(void) { return s_key_source(); }

namespace {
struct PsxStickState {
    bool window_present = false;
};
PsxStickState s_stick;
}  // namespace

void psx_stick_set_window_present(bool present) { s_stick.window_present = present; }

void psx_stick_reset(void) { s_stick = PsxStickState{}; }

bool psx_stick_window_focused(void) {
    // No window counts as focused: headless and tool runs still take keyboard input.
    return !s_stick.window_present || SDL_GetKeyboardFocus() != nullptr;
}

// No button claimed, as a fresh process; the anti-deadzone is the player's and stays.
void psx_stick_state_reset(void) { g_p1_claimed_buttons = 0; }

const PsxStateRecord* psx_stick_state_records(size_t* count) {
    // Static because the caller receives a pointer to the table.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("psx_stick.anti_deadzone", controller_anti_deadzone, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("psx_stick.p1_claimed", g_p1_claimed_buttons, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("psx_stick.keyboard_source", s_key_source, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("psx_stick.window", s_stick, PSX_STATE_SESSION),
        PSX_STATE_OBJECT("psx_stick.any_opened", s_any_opened, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
