// Least form of the session switches idle skip obeys (netplay, self-check, guest-call bail), and
// of the netplay snapshot and self-check polls at interrupt check points.
#pragma once
#include <stdint.h>

#include "core/leastform_mem_debug_server.h"
#include "core/leastform_mem_host_frame.h"
#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int g_psx_call_bail;
int psx_netplay_active(void);
int psx_selfcheck_enabled(void);
void psx_netplay_poll_snap(CPUState* cpu, uint32_t pc);
void psx_selfcheck_poll(CPUState* cpu, uint32_t pc);

#ifdef __cplusplus
}
#endif
