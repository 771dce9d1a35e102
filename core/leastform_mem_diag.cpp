// Least form of the diagnostics hooks (device trace, parity and card probes, game-start flag, fatal halt) (see the header).
#include "core/leastform_mem_diag.h"

#include <cstdio>
#include <cstdlib>
static int s_game_started = 0;
int g_ram_read_watch_active = 0;
int g_diag_ram_store_watch = 0;
void device_trace_note(int, int) {}
void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
int card_data_writes_check(uint32_t, uint32_t, uint32_t) { return 0; }
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
int fntrace_is_game_started(void) { return s_game_started; }
void fntrace_restore_game_started(int flag) { s_game_started = flag != 0; }
