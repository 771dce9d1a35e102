// PlayStation keyboard binding store: a primary and an alternate key for each of 24 pad inputs
// of five players, kept in keybinds.ini, which the runtime's keybind reader reads and rewrites in
// the same format. Every operation takes the file path; the first one loads the store. Writes
// replace the player sections and keep every other section (the runtime's [guncon] among them)
// and any line of a player section the store does not understand. A file that exists but cannot
// be read is never rewritten, and a file without any PS1 key line is kept as the user left it.
// Launcher thread only.
#pragma once
#include <stdint.h>

enum { VUI_PSX_PLAYERS = 5, VUI_PSX_INPUTS = 24 };

void vui_psx_binds_init(const char* path);
uint32_t vui_psx_binds_get(const char* path, int player, int input);
void vui_psx_binds_set(const char* path, int player, int input, uint32_t code);
uint32_t vui_psx_binds_get_slot(const char* path, int player, int input, int slot);
void vui_psx_binds_set_slot(const char* path, int player, int input, int slot, uint32_t code);
void vui_psx_binds_save(const char* path);
void vui_psx_binds_reset(const char* path, int player);
// Imports one player's keys from another keybinds file; 1 when imported.
int vui_psx_binds_load_profile(const char* path, int player, const char* profile_path);
// The last failure to read or write the file (empty after a successful write or a clean load).
const char* vui_psx_binds_error(void);
// Back to not loaded (tests).
void vui_psx_binds_forget(void);

// Key codes: SDL scancodes, 513..517 mouse buttons 1..5, 0 none.
uint32_t vui_psx_binds_code_from_name(const char* name);
// "None", "Mouse1".."Mouse5" or SDL's scancode name.
const char* vui_psx_binds_code_name(uint32_t code);
