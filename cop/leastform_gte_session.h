// Least form of the session services the GTE consults: no netplay session, no shadow diff, and
// the host frame counter.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int psx_netplay_active(void);
int psx_overlay_shadow_diff_active(void);
extern uint64_t s_frame_count;

#ifdef __cplusplus
}
#endif
