// Least form of the in-game options persistence; its subsystem replaces it.
#include "host/leastform_entry_game_options.h"

static int s_armed = 0;

void game_options_configure(const char*, const char* const*, const uint32_t*, const int32_t*,
                            const int32_t*, const int32_t*, int count) {
    s_armed = count;
}
int game_options_armed_count(void) { return s_armed; }
void game_options_save_now(void) {}
