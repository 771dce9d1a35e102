// Least form of the video timing (field period and cycles since VBlank) (see the header).
#include "core/leastform_mem_video_timing.h"

uint32_t g_psx_vblank_cycles = 564480u;
static uint32_t s_cycles_since_vblank = 0;
uint32_t interrupts_get_cycles_since_vblank(void) { return s_cycles_since_vblank; }
void interrupts_set_cycles_since_vblank(uint32_t value) { s_cycles_since_vblank = value; }
