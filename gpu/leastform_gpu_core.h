// Least form of the guest machine core's video timing and raster clock, and of guest code
// execution's phase marker: NTSC frame length, no time since VBlank, no raster status, no tail.
#pragma once
#include <stdint.h>

#include "core/interrupt_state.h"
#include "core/psx_video_timing.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int g_exec_phase;

#ifdef __cplusplus
}
#endif
