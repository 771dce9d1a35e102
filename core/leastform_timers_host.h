// Least form of the host frame counter, the debug server's current function and the session switches idle skip obeys.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint64_t s_frame_count;
extern uint32_t g_debug_current_func_addr;
extern int g_psx_call_bail;
int psx_netplay_active(void);
int psx_selfcheck_enabled(void);

#ifdef __cplusplus
}
#endif
