// Session switches that the layers below the host read (is a netplay session running?). The
// host fills them at start-up; unset, no session runs.
#pragma once
#include <stddef.h>

#include "core/session_switches_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero while a netplay session drives the machine; inline because the interrupt check asks at
// every check point.
static inline int psx_netplay_active(void) { return g_psx_netplay_probe ? g_psx_netplay_probe() : 0; }
// Null restores "no session".
void psx_session_set_netplay_probe(int (*active)(void));
// The probe (settings).
const struct PsxStateRecord* psx_session_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
