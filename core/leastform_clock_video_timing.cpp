// Least form of the video timing and scheduled events: no VBlank and no scheduled event ever falls due.
#include "core/leastform_clock_video_timing.h"

void interrupts_service_scheduled_events(void) {}
uint32_t interrupts_cycles_to_vblank(void) { return 0xFFFFFFFFu; }
void interrupts_advance_cycles(uint32_t) {}
void psx_spu_sample_event_service(void) {}
uint32_t psx_spu_sample_event_cycles_to_next(void) { return 0xFFFFFFFFu; }
