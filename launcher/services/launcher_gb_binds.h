// Game Boy binding store: two keyboard keys for each of the eight inputs of the one Game Boy
// player, as sixteen lines of the Game Boy runtime's flat preference file; its other lines stay.
// A key is bound at one place at most. A null path keeps the store in memory only. A change that
// cannot be written is reported and memory keeps what the file holds. Launcher UI thread only.
#pragma once
#include <stdint.h>

enum { GB_BIND_INPUTS = 8 };

void vui_gb_binds_init(const char* path);
int32_t vui_gb_binds_get_slot(const char* path, int input, int slot);
int32_t vui_gb_binds_get(const char* path, int input);
// 1 done; 0 refused or not written (memory then keeps what the file holds).
int vui_gb_binds_set_slot(const char* path, int input, int slot, int32_t code);
int vui_gb_binds_set(const char* path, int input, int32_t code);
int vui_gb_binds_reset(const char* path);
// The last write failure, empty when the last write succeeded.
const char* vui_gb_binds_error(void);
// Not loaded again (tests: the next operation reads the file as a new launcher run would).
void vui_gb_binds_forget(void);
