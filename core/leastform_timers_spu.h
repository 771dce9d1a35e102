// Least form of the SPU entry points that video timing and DMA call.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t spu_ctrl_read(void);
uint32_t spu_dma_read(void);
void spu_dma_write(uint32_t word);
void audio_trace_event(uint32_t kind, uint32_t value, uint32_t address);

#ifdef __cplusplus
}
#endif
