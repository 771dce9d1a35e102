// Least form of the guest machine core's video timing and raster clock, and of guest code
// execution's phase marker: NTSC frame length, no time since VBlank, no raster status, no tail.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int g_exec_phase;
void psx_video_timing_set_pal(int pal);
extern uint32_t g_psx_vblank_cycles;
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_raster_gp1(uint32_t word);
uint32_t interrupts_raster_gpu_status(void);
uint32_t interrupts_source_snapshot_bytes(void);

#ifdef __cplusplus
}
#endif
