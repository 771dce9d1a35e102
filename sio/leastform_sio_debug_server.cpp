// Least form of the debug server's port hooks: no server, nothing logged, buttons unchanged.
#include "sio/leastform_sio_debug_server.h"

void debug_server_poll(void) {}
void debug_server_log_sio_write(uint32_t, uint32_t, int) {}
uint16_t debug_server_update_poll(int, uint16_t buttons, int) { return buttons; }
