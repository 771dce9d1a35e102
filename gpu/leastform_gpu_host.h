// Least form of the host side the VBlank tick meets: the mod runtime's VBlank hooks (none), the
// MDEC activity query (never active), netplay (off) and the memory-card present hold (never).
#pragma once
#include <stdint.h>

#include "cop/mdec.h"  // mdec_recently_active
#include "sio/sio.h"  // sio_hold_present_for_card

#ifdef __cplusplus
extern "C" {
#endif

void mod_runtime_on_vblank(void);
int psx_netplay_active(void);

#ifdef __cplusplus
}
#endif
