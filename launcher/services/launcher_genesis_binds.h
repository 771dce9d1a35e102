// Genesis binding store: one keyboard key and one gamepad binding for each of the 12 inputs of a
// six-button pad, for four players, in the "[input.p%d]" sections of the Genesis runtime's
// settings file. A change rewrites only that player's key and pad lines; every other line stays.
// A change that cannot be written is reported and memory keeps what the file holds. Launcher UI
// thread only.
#pragma once
#include <stdint.h>

enum { GENESIS_BIND_PLAYERS = 4, GENESIS_BIND_INPUTS = 12 };

void vui_genesis_binds_init(const char* path);
int32_t vui_genesis_binds_get_key(const char* path, int player, int input);
// Kind 0 none, 1 gamepad button, 2 gamepad axis; direction -1/+1 for an axis. Returns the direction.
int32_t vui_genesis_binds_get_pad(const char* path, int player, int input, int32_t* kind_out, int32_t* number_out,
                                  int32_t* direction_out);
// 1 written; 0 refused or not written (memory then keeps what the file holds).
int vui_genesis_binds_set_key(const char* path, int player, int input, int32_t code);
int vui_genesis_binds_set_pad(const char* path, int player, int input, int32_t kind, int32_t number, int32_t sign);
int vui_genesis_binds_reset(const char* path, int player);
// The last write failure, empty when the last write succeeded.
const char* vui_genesis_binds_error(void);
// Not loaded again (tests: the next operation reads the file as a new launcher run would).
void vui_genesis_binds_forget(void);
