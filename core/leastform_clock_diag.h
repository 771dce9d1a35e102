// Least form of the starvation watchdog and PC sampler, as far as the guest clock and its timing models call it.
#pragma once
#include <stdint.h>
#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);

#ifdef __cplusplus
}
#endif
