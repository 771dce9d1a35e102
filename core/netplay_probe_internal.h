// The netplay probe's record, for the inline reader in netplay_probe.h; other folders read
// psx_netplay_active and set it through psx_session_set_netplay_probe.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The host's probe; null: no session.
extern int (*g_psx_netplay_probe)(void);

#ifdef __cplusplus
}
#endif
