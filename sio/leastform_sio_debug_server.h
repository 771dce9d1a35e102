// Least form of the debug server's port hooks (periodic poll, write log, pad poll override).
// Its own subsystem replaces this file when it lands.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void debug_server_poll(void);
void debug_server_log_sio_write(uint32_t addr, uint32_t value, int width);
// Returns the pad's button word, possibly replaced by a debug-preloaded input route.
uint16_t debug_server_update_poll(int port, uint16_t buttons, int mode);

#ifdef __cplusplus
}
#endif
