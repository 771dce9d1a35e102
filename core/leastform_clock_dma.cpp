// Least form of the DMA controller: no transfer in flight, the bus never held.
#include "core/leastform_clock_dma.h"

void dma_advance(uint32_t) {}
uint32_t dma_cycles_to_internal_event(void) { return 0xFFFFFFFFu; }
uint32_t dma_cpu_read_penalty(void) { return 0; }
