// Generic keybinds store: keyboard keys for two players of a console with a SNES-like pad of up
// to 16 buttons, kept in keybinds.ini. Serves every profile without a store of its own (and the
// launcher with no profile). Edits stay in memory until vantorui_keybinds_save. A file that
// cannot be read is never rewritten, a failed save is reported and the record goes back to what
// the file holds, and sections and lines the store does not own survive every write. Launcher
// thread only.
#pragma once
#include <stdint.h>

enum { VANTORUI_KEYBINDS_BUTTONS = 16 };

struct VantoruiKeybinds {
    uint32_t player[2][VANTORUI_KEYBINDS_BUTTONS];  // SDL scancodes, 0 none
};

// Button numbering: 0 a, 1 b, 2 x, 3 y, 4 l, 5 r, 6 start, 7 select, 8 up, 9 down, 10 left,
// 11 right, 12 l2, 13 r2, 14 l3, 15 r3.
void vantorui_keybinds_init(const char* path_hint);
const VantoruiKeybinds* vantorui_keybinds_get(void);
int vantorui_keybinds_button_count(void);
const char* vantorui_keybinds_button_name(int index);
// Player 2 when `player` is 2, else player 1.
uint32_t vantorui_keybinds_get_button(int player, int index);
void vantorui_keybinds_set_button(int player, int index, uint32_t code);
void vantorui_keybinds_reset_player(int player);
// True when the file now holds the record; otherwise the record is what the file last held.
bool vantorui_keybinds_save(void);
// SNES serial order shifted down by four: bit 0 r, 1 l, 2 x, 3 a, 4 right, 5 left, 6 down, 7 up,
// 8 start, 9 select, 10 y, 11 b. `key_state` is indexed by scancode.
uint16_t vantorui_keybinds_read_player(const uint8_t* key_state, int player);
// The file in use ("keybinds.ini" until init names another).
const char* vantorui_keybinds_path(void);
// The last read or write failure (empty after a clean load or a successful save).
const char* vantorui_keybinds_error(void);
// Back to the defaults, no path and no error (tests).
void vantorui_keybinds_forget(void);
