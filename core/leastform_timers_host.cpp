// Least form of the host frame counter, the debug server's current function and the session switches idle skip obeys: frame 0, no function, no netplay, no self-check, no call bail.
#include "core/leastform_timers_host.h"

uint64_t s_frame_count = 0;
uint32_t g_debug_current_func_addr = 0;
int g_psx_call_bail = 0;
int psx_netplay_active(void) { return 0; }
int psx_selfcheck_enabled(void) { return 0; }
