// N64 binding store: two keyboard and two gamepad bindings for each of the 18 inputs of an N64
// pad (keyboard shared by every player, gamepad by every pad), in the N64 runtime's input.cfg,
// which this store owns and rewrites whole. Every operation takes the file path (null or empty:
// "input.cfg"); the first one loads the store. A change that cannot be written is reported and
// memory keeps the values the file holds. Launcher UI thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum { N64_BIND_INPUTS = 18 };

void vui_n64_binds_init(const char* path);
// Kind 0 none (value -1), 1 key, 2 pad button, 3/4 pad axis +/-, 5 joystick button, 6/7 joystick
// axis +/-.
void vui_n64_binds_get(const char* path, int device, int input, int slot, int32_t* kind, int32_t* value);
// 1 written; 0 refused or not written (the store then keeps what it had).
int vui_n64_binds_set(const char* path, int device, int input, int slot, int32_t kind, int32_t value);
int vui_n64_binds_reset_device(const char* path, int device);
void vui_n64_binds_label(int32_t kind, int32_t value, char* out, size_t out_size);
// The last write failure, empty when the last write succeeded.
const char* vui_n64_binds_error(void);
// Not loaded again (tests: the next operation reads the file as a new launcher run would).
void vui_n64_binds_forget(void);
