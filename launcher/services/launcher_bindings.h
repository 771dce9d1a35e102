// The launcher's binding model: the texts the controller and hotkey pages show (each player's
// primary, alternate and gamepad binding of every pad input, and the 27 host hotkeys), filled
// from the binding stores and rewritten after every edit from what the store then holds, so a
// failed write shows the values still on disk. Also keeps the players' chosen pads consistent
// with the connected and remembered ones, and saves them at PLAY. The PlayStation profile has
// its keyboard and gamepad stores; the SNES and GBA profiles, the consoles without a store of
// their own and the launcher without a profile show and edit two players' keys in the generic
// keybinds store; the N64 profile shows and edits its players' pads in input.ini beside input.cfg;
// the NES, Genesis and Game Boy profiles show and edit their own stores. Launcher UI thread only.
#pragma once
#include <stdint.h>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_pads.h"

enum { LAUNCHER_BIND_PLAYERS = 8, LAUNCHER_BIND_INPUTS = 24, LAUNCHER_HOTKEYS = 27 };

struct LauncherBindings {
    LauncherModel* model;
    const char* config_path;    // the caller's text, kept alive by it; "config.ini" when null or empty
    const char* keybinds_path;  // likewise; "keybinds.ini"
    char bind_key_primary[LAUNCHER_BIND_PLAYERS][LAUNCHER_BIND_INPUTS][32];
    char bind_key_alternate[LAUNCHER_BIND_PLAYERS][LAUNCHER_BIND_INPUTS][32];
    char bind_pad_label[LAUNCHER_BIND_PLAYERS][LAUNCHER_BIND_INPUTS][32];
    char hotkey_text[LAUNCHER_HOTKEYS][260];
    char camera_key[12][32];  // NES: the keys of the 3D-camera actions
    uint8_t zapper_mouse, zapper_crosshair;  // NES: the Zapper options as the keybinds file holds them
    // The last read or write failure of a binding file, for the page to show; empty when fine.
    char error[256];
};

void launcher_binds_load(LauncherBindings* b, LauncherModel* m, const char* config_path, const char* keybinds_path);
void launcher_binds_refresh(LauncherBindings* b);
// Text of a key code: "(unbound)", "Mouse1".."Mouse5" or SDL's scancode name, at most 31 characters.
void launcher_binds_key_text(uint32_t code, char out[32]);
// input.ini beside the profile's keyboard binding file (PS1 keybinds.ini, N64 input.cfg),
// derived afresh at every use.
const char* launcher_binds_pad_file(LauncherBindings* b);

// Edits (players 1-based, inputs 0-based; the key capture's codes pass through unchanged).
void launcher_binds_set_button_slot(LauncherBindings* b, int player, int input, int slot, uint32_t code);
void launcher_binds_set_button(LauncherBindings* b, int player, int input, uint32_t code);
// kind 1 gamepad button, 2 axis with direction's sign, else clear.
void launcher_binds_set_pad_button(LauncherBindings* b, int player, int input, int kind, int index, int direction);
// N64 profile: one slot of an input in the N64 store (kind 1 key, 2 pad button, 3/4 pad axis +/-, 0
// none); a key goes to the keyboard, anything else to the gamepad when the player's source is one.
void launcher_binds_set_field(LauncherBindings* b, int player, int input, int slot, int32_t kind, int32_t value);
void launcher_binds_reset_player(LauncherBindings* b, int player);
void launcher_binds_save_psx_keyboard(LauncherBindings* b, int player);
int launcher_binds_load_psx_keyboard(LauncherBindings* b, int player, const char* profile_path);

// PlayStation gamepads: seat fields are the model's settings.pad_guid, pad_index (instance id),
// settings.player_source_kind (instance id + 1 while connected), pad_name and settings.deadzone.
void launcher_binds_hydrate_psx_pad_names(LauncherBindings* b);
void launcher_binds_sync_psx_pad_sources(LauncherBindings* b, const LauncherGamepadInfo* pads, int count);
void launcher_binds_prepare_psx_launch(LauncherBindings* b, const LauncherGamepadInfo* pads, int count);
void launcher_binds_apply_psx_pad_profile(LauncherBindings* b, int player_index);
void launcher_binds_rename_psx_gamepad(LauncherBindings* b, int player, const char* name);
void launcher_binds_save_psx_gamepad(LauncherBindings* b, int player);
void launcher_binds_delete_psx_gamepad(LauncherBindings* b, int player);
int launcher_binds_psx_known_count(LauncherBindings* b);
// N64 pads: the same profile operations over input.ini beside input.cfg (players 1-8).
void launcher_binds_save_n64_gamepad(LauncherBindings* b, int player);
void launcher_binds_rename_n64_gamepad(LauncherBindings* b, int player, const char* name);
void launcher_binds_delete_n64_gamepad(LauncherBindings* b, int player);
int launcher_binds_psx_known_at(LauncherBindings* b, int index, char* guid, int guid_size, char* name, int name_size);
int launcher_binds_psx_name_is_custom(LauncherBindings* b, const char* guid);

// Hotkeys in the KeyMap section of the configuration file (up to four keys each).
int launcher_binds_hotkey_slots(const LauncherBindings* b, int hotkey, char out[4][64]);
void launcher_binds_set_hotkey_slot(LauncherBindings* b, int hotkey, int slot, int32_t keycode, uint16_t modifiers);
void launcher_binds_set_hotkey(LauncherBindings* b, int hotkey, int32_t keycode, uint16_t modifiers);
void launcher_binds_reset_hotkeys(LauncherBindings* b, uint32_t mask);
int launcher_binds_hotkeys_equal(const char* a, const char* b);
void launcher_binds_reload_hotkeys(LauncherBindings* b);

// NES camera keys (actions 0-11) and Zapper options, in the NES keybinds file.
void launcher_binds_refresh_camera(LauncherBindings* b);
void launcher_binds_set_camera(LauncherBindings* b, int action, uint32_t code);
void launcher_binds_reset_camera(LauncherBindings* b);
void launcher_binds_set_zapper(LauncherBindings* b, int mouse, int crosshair);
// The light gun's switches as the model toggles them (each needs offers_zapper): with the host's
// shortcuts the model's host-kept switch flips (-1 off, 1 on), else the store's pair does.
void launcher_model_toggle_zapper_mouse(LauncherModel* m);
void launcher_model_toggle_zapper_crosshair(LauncherModel* m);
// Text of a Genesis pad binding (kind 1 button, 2 axis with direction's sign, else none) from
// SDL's gamepad element names.
void genesis_pad_label(int kind, int index, int direction, char out[32]);
