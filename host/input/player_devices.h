// Player devices: the binding record (PlayerInput) of the device in each console port (port 1 is
// the local player's; port 2 holds a second device when the session has one), how their SDL
// gamepads are chosen, opened, recovered and closed, and the port profiles asserted from them.
// Main thread only. The host frame calls refresh/recovery; sampling reads the record.
#pragma once
#include <SDL.h>
#include <stdint.h>

enum PlayerDeviceKind { PLAYER_DEVICE_NONE = 0, PLAYER_DEVICE_KEYBOARD = 1, PLAYER_DEVICE_GAMEPAD = 2,
                        PLAYER_DEVICE_MOUSE = 3, PLAYER_DEVICE_GUNCON = 4 };

struct PsxJogconFfb {
    int16_t constant;
    uint16_t spring;
};
static_assert(sizeof(PsxJogconFfb) == 4, "PsxJogconFfb is 4 bytes");

struct PsxJogconHaptic {
    SDL_Haptic* haptic;
    int constant_id;
    int spring_id;
};

struct PlayerInput {
    int kind;
    char device[40];
    int pad_mode;   // 1 analog, 2 digital, 3 negCon, 0 unset (digital)
    int deadzone;   // below 1: input.ini's (input_deadzone) applies
    SDL_GameController* gamepad;
    int instance;
    int preferred_instance;
    uint8_t rumble_small;
    uint8_t rumble_large;
    bool rumble_valid;
    bool rumble_refusal_reported;
    PsxJogconHaptic haptic;
    PsxJogconFfb ffb_last;
    bool ffb_active;
    bool haptic_attempted;
    bool wheel;
};

struct PadSources {
    bool has_device;
    bool keyboard;
    bool all_gamepads;
};

// The record a mod's controller policy is asked with (all fields little-endian u32).
struct DAREruControllerPolicyQuery {
    uint32_t struct_size;  // 48
    uint32_t player_number;
    uint32_t player_index;
    uint32_t current_mode;  // 1 analog, 2 digital
    uint32_t current_mode_again;
    uint32_t stick_active;
    uint32_t dpad_active;
    uint32_t buttons;
    uint32_t lx, ly, rx, ry;
};
static_assert(sizeof(DAREruControllerPolicyQuery) == 48, "the policy query is 48 bytes");

// A mod's controller presentation policy: it answers the mode (1 analog, 2 digital) for a query.
typedef uint32_t (*DAREruControllerPolicyFn)(const DAREruControllerPolicyQuery* query);
struct ModControllerPolicy {
    DAREruControllerPolicyFn callback;  // null: none installed
    int initial_mode;
    bool config_capable;
};
// Player 1's device and a mod's controller policy live in host/input (player_devices_internal.h);
// other folders read them here and change them through these.
const PlayerInput& input_player_input(void);
void input_player_set_device(const char* setting, int pad_mode);
void input_player_set_deadzone(int deadzone);
// Port 2's record: a second player's device, or the pad beside a PS1 Mouse ("none": port empty).
void input_port2_set_device(const char* setting, int pad_mode, int deadzone);
// The device text port 2 is given for the settings' port-2 text: a one-player game has a device
// there only beside a PS1 Mouse in one of the two ports, and never a second pointer device.
const char* input_port2_device_served(int players, const char* port1, const char* port2);
// Either port holds the PS1 Mouse (the host mouse is then captured for it).
bool input_ports_have_mouse(void);
// Closes both ports' gamepads.
void input_player_close(void);
const ModControllerPolicy& input_mod_controller_policy(void);
void input_mod_controller_policy_set(const ModControllerPolicy& policy);

void set_player_device(PlayerInput* p, const char* setting, int pad_mode);
// Opens, keeps or closes each port's gamepad (never one gamepad for both); the ports are left as
// they are.
void input_open_player_device(void);
// input_open_player_device, then both ports' profiles (not under netplay, a port-keeping input
// route or a replay).
void refresh_player_devices(void);
void close_player(PlayerInput* p);
void input_player_devices_recover(void);
int psx_sdl_joystick_id_for_index(int index);
int assert_sio_pad_profile(int player, bool force_connected);
bool live_pad_mode(int player);
bool input_player_name_is_wheel(const char* name);
int title_pad_default(void);
// Clears the record (kind 0, instance -1) and the module's memory; for start-up and tests.
void input_player_devices_reset(void);

// The session's controller switches, set by start-up (input_player_devices_reset clears them): the
// title's direct button (a button index, 0 unless the title sets one; its pad hotkey code is
// title_pad_default's 1000 + (1 << button)), the pad mode locked by the game, input taken from
// an input route, and the game locking player 1 to digital (multitap taps stay digital and the
// launcher's multitap-analog choice is neither taken nor written back).
struct PlayerSwitches {
    int title_direct_button = 0;
    bool controller_mode_locked = false;
    bool controller_route_input = false;
    bool force_digital_pads = false;
};
const PlayerSwitches& input_player_switches(void);
void input_player_set_title_direct_button(int button);
void input_player_set_controller_mode_locked(bool locked);
void input_player_set_controller_route(bool route);
void input_player_set_force_digital_pads(bool forced);

namespace AmbertideV4 {
int launcher_source_from_device(const char* device, bool mouse_allowed, bool guncon_allowed);
const char* launcher_device_from_source(int kind, const char* stored, bool mouse_allowed,
                                        bool guncon_allowed, char* buf, int buf_len);
}  // namespace AmbertideV4
