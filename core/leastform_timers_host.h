// Least form of the session switches idle skip obeys (netplay, self-check, guest-call bail).
#pragma once
#include <stdint.h>

#include "core/leastform_mem_debug_server.h"
#include "core/leastform_mem_host_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int g_psx_call_bail;
int psx_netplay_active(void);
int psx_selfcheck_enabled(void);

#ifdef __cplusplus
}
#endif
