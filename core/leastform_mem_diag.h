// Least form of the diagnostics hooks (device trace, parity and card probes, game-start flag, fatal halt), for the memory map and I/O dispatch.
// Its own subsystem replaces this file when it lands.
#pragma once
#include <stdint.h>

#include "core/fatal_stop.h"

#ifdef __cplusplus
extern "C" {
#endif

void device_trace_note(int source, int value);
// Non-zero while the parity watch points or the card data-write probe are armed: the store path
// calls their hooks only then, so a normal store pays one load for both.
extern int g_diag_ram_store_watch;
void parity_trace_note_write(uint32_t addr, uint32_t width, uint32_t pc);
int card_data_writes_check(uint32_t addr, uint32_t value, uint32_t width);
void debug_server_trace_mmio_read(uint32_t addr, uint32_t value, uint32_t width);
void debug_server_trace_mmio_write(uint32_t addr, uint32_t value, uint32_t width);
extern int g_ram_read_watch_active;
void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value);
int fntrace_is_game_started(void);
void fntrace_restore_game_started(int flag);

#ifdef __cplusplus
}
#endif
