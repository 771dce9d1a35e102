// SNES gamepad profile of the binding model: each of the two players' gamepad mapping is a list
// of twelve element names in the GamepadMap section of the configuration file, and each pad's
// named profile is a "Controller.<identifier>" section of the same file. Everything lives in the
// file (edited line by line, other lines kept); nothing is kept between calls. The launcher_binds_
// operations do nothing unless the profile is the SNES one. Launcher UI thread only.
#pragma once
#include <string>

#include "launcher/services/launcher_bindings.h"

enum { SNES_PAD_ENTRIES = 12 };

// Defaults in configuration order: up down left right select start a b x y l r.
extern const char* const kSnesGamepadDefaultControls[SNES_PAD_ENTRIES];
// Controls-page row (up down left right a b x y l r start select) -> configuration entry.
extern const int kSnesUiToGamepadConfig[SNES_PAD_ENTRIES];

// The player's (index 0 or 1) list; entries missing from the file keep their defaults.
void snes_gamepad_read_config_order(const char* config_path, int player_index, char out[SNES_PAD_ENTRIES][48]);
// True when the file took the list; otherwise `*error` says why.
bool snes_gamepad_write_config_order(const char* config_path, int player_index,
                                     const char entries[SNES_PAD_ENTRIES][48], std::string* error = nullptr);
bool snes_gamepad_reset_player(const char* config_path, int player_index, std::string* error = nullptr);
// A captured gamepad event for one row: kind 0 clears, 1 button number, 2 trigger axis (4 or 5)
// in its positive direction; anything else changes nothing.
void snes_gamepad_set_button(LauncherBindings* b, int player_index, int row, int kind, int index, int direction);
void snes_gamepad_label(const char* name, char out[32]);
// One key of the pad's profile section; 1 when the value is non-empty.
int snes_profile_get(const char* config_path, const char* guid, const char* key, char* out, int size);
// The rows' texts of players 1 and 2 (bind_pad_label) as the file holds them.
void snes_gamepad_refresh_labels(LauncherBindings* b, int player);

// Players 1 or 2.
int launcher_binds_snes_profile_exists(LauncherBindings* b, int player);
void launcher_binds_save_snes_gamepad(LauncherBindings* b, int player);
void launcher_binds_rename_snes_gamepad(LauncherBindings* b, int player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherBindings* b, int player);
void launcher_binds_apply_snes_pad_profile(LauncherBindings* b, int player);
// Every launcher frame: gives gamepad players without a pad a connected one, and fills names.
void launcher_binds_hydrate_snes_pad_names(LauncherBindings* b, const LauncherGamepadInfo* pads, int count);
