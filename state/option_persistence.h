// In-game options persistence: up to 32 option fields of game_options.toml (config/game_options.h)
// kept in guest RAM, written to a small text file at exit and handed back to the game when its
// own code stores a field's initial value at boot. Main thread; the debug server reads the JSON.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Loads the saved values of `path` (a missing file keeps the game's own values); `mins`/`maxs`
// may be null for an unbounded range. Only the first 32 fields are used.
void game_options_configure(const char* path, const char* const* names, const uint32_t* addrs,
                            const int32_t* sizes, const int32_t* mins, const int32_t* maxs, int count);
int game_options_armed_count(void);
// The value the game stores into the option field at `addr`: the saved one when there is one.
uint32_t psx_game_option_store(uint32_t addr, uint32_t value);
// Writes the file atomically; an untouched game (all zero, no file read) writes nothing.
void game_options_save_now(void);
// Diagnostics as one JSON object (cut to the buffer); the length of the whole text.
int game_options_debug_json(char* buf, int size);

#ifdef __cplusplus
}
#endif
