// Session switches that the layers below the host read (is a netplay session running?). The
// host fills them at start-up; unset, no session runs.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero while a netplay session drives the machine.
int psx_netplay_active(void);
// Null restores "no session".
void psx_session_set_netplay_probe(int (*active)(void));

#ifdef __cplusplus
}
#endif
