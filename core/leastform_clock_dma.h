// Least form of the DMA controller, as far as the guest clock and its timing models call it.
#pragma once
#include <stdint.h>
#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void dma_advance(uint32_t k);
uint32_t dma_cycles_to_internal_event(void);
uint32_t dma_cpu_read_penalty(void);

#ifdef __cplusplus
}
#endif
