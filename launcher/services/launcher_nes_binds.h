// NES binding store: keyboard keys of four players, the Zapper options and twelve 3D-camera keys,
// in the NES runtime's keybinds file. Changes go key by key through the INI key/value editor, so
// the runtime's own sections and every line the store does not read stay as they are; only a
// missing file is written whole. A change that cannot be written is reported and memory keeps
// what the file holds. Launcher UI thread only.
#pragma once
#include <stdint.h>

enum { NES_BIND_PLAYERS = 4, NES_BIND_INPUTS = 8, NES_CAMERA_ACTIONS = 12 };

void vui_nes_binds_init(const char* path);
int32_t vui_nes_binds_get(const char* path, int player, int input);
// 1 written; 0 refused or not written (memory then keeps what the file holds).
int vui_nes_binds_set(const char* path, int player, int input, int32_t code);
int vui_nes_binds_reset(const char* path, int player);
void vui_nes_zapper_get(const char* path, int32_t* mouse_out, int32_t* crosshair_out);
int vui_nes_zapper_set(const char* path, int32_t mouse, int32_t crosshair);
int32_t vui_nes_camera_bind_get(const char* path, int action);
int vui_nes_camera_bind_set(const char* path, int action, int32_t code);
int vui_nes_camera_bind_reset(const char* path);
// The last write failure, empty when the last write succeeded.
const char* vui_nes_binds_error(void);
// Not loaded again (tests: the next operation reads the file as a new launcher run would).
void vui_nes_binds_forget(void);
