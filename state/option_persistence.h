// In-game options persistence: the option variables of game_options.toml (config/game_options.h)
// watched in guest memory and written back at exit. Least form: it keeps the armed field count
// so start-up's report is true, and persists nothing.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void game_options_configure(const char* file, const char* const* names, const uint32_t* addrs,
                            const int32_t* sizes, const int32_t* mins, const int32_t* maxs, int count);
int game_options_armed_count(void);
void game_options_save_now(void);

#ifdef __cplusplus
}
#endif
