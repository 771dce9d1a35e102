// Least form of the SIO port, as far as the guest clock and its timing models call it.
#pragma once
#include <stdint.h>
#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void sio_advance(uint32_t k);
uint32_t sio_cycles_to_irq(uint32_t mask);

#ifdef __cplusplus
}
#endif
