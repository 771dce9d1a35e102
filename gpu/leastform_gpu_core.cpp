// Least form of the guest machine core's video timing and raster clock, and of guest code
// execution's phase marker: NTSC frame length, no time since VBlank, no raster status, no tail.
#include "gpu/leastform_gpu_core.h"

void psx_video_timing_set_pal(int) {}
void interrupts_raster_gp1(uint32_t) {}
uint32_t interrupts_raster_gpu_status(void) { return 0; }
uint32_t interrupts_source_snapshot_bytes(void) { return 0; }
