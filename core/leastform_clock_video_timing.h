// Least form of the video timing and scheduled events, as far as the guest clock and its timing models call it.
#pragma once
#include <stdint.h>
#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void interrupts_service_scheduled_events(void);
uint32_t interrupts_cycles_to_vblank(void);
void interrupts_advance_cycles(uint32_t k);
void psx_spu_sample_event_service(void);
uint32_t psx_spu_sample_event_cycles_to_next(void);

#ifdef __cplusplus
}
#endif
