// Player key bindings (keybinds.ini): keyboard and mouse controls for the five pad slots and the
// GunCon, their reader and writer, and the per-frame queries the input side asks (held
// controls, pad word, stick bytes, suppression). Main thread only; tables are not locked.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_KEYBIND_INPUTS = 24, PSX_KEYBIND_PLAYERS = 5, PSX_KEYBIND_GUNCON = 5 };
enum { PSX_KEYBIND_MOUSE_FIRST = 513, PSX_KEYBIND_MOUSE_LAST = 517, PSX_KEYBIND_CODES = 518 };

void psx_keybinds_init(const char* path);
void psx_keybinds_save(void);
const uint32_t (*psx_keybinds_get(void))[PSX_KEYBIND_INPUTS];
int psx_keybinds_button_count(void);
const char* psx_keybinds_button_name(int i);
const char* psx_keybinds_button_label(int i);
uint32_t psx_keybinds_get_button(int player, int i);
uint32_t psx_keybinds_get_button_alt(int player, int i);
void psx_keybinds_set_button(int player, int i, uint32_t code);
void psx_keybinds_set_button_alt(int player, int i, uint32_t code);
void psx_keybinds_reset_player(int player);
uint32_t psx_keybinds_guncon_get(int i, int second);
const char* psx_keybinds_guncon_name(int i);
int psx_keybinds_set_session_player(int seat, const uint32_t* map);
void psx_keybinds_clear_session_players(void);
void psx_keybinds_suppress_control(int player, uint32_t code);
void psx_keybinds_release_control(int player, uint32_t code);
int psx_keybinds_control_suppressed(int player, uint32_t code);
void psx_keybinds_host_keys(const uint8_t* keys, uint8_t* out);
int psx_keybinds_pad_word(const uint8_t* keys, int player);
void psx_keybinds_sticks(const uint8_t* keys, int player, uint8_t sticks[4]);
int psx_keybinds_dpad_active(const uint8_t* keys, int player);
int psx_keybinds_guncon_held(const uint8_t* keys, int i);

// The derived file path (empty before the first init or save).
const char* psx_keybinds_path(void);
// Control-name lookup used by the reader: SDL's scancode names, then the alias list.
uint32_t psx_keybinds_code_from_name(const char* name);
// Mouse button source for held queries: SDL's mouse state by default; tests install their own.
void psx_keybinds_set_mouse_source(uint32_t (*source)(void));
// Back to the built-in tables (every player on the default map), no path, no suppression.
void psx_keybinds_reset(void);

#ifdef __cplusplus
}
#endif
