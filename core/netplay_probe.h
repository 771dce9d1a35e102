// The netplay probe: the hook through which every layer asks whether a netplay session drives the
// machine. The host's netplay interface (host/input/netplay_stub) installs it at start-up; unset,
// no session runs.
#pragma once
#include <stddef.h>

#include "core/netplay_probe_internal.h"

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
