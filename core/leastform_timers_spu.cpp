// Least form of the SPU: control register 0 (interrupt disabled), DMA reads 0 and writes vanish.
#include "core/leastform_timers_spu.h"

uint32_t spu_ctrl_read(void) { return 0; }
uint32_t spu_dma_read(void) { return 0; }
void spu_dma_write(uint32_t) {}
void audio_trace_event(uint32_t, uint32_t, uint32_t) {}
