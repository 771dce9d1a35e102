// Least form of code capture's DMA hooks.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void overlay_capture_before_dma(uint32_t addr, uint32_t length);
void overlay_capture_on_dma(uint32_t addr, const uint8_t* data, uint32_t length);

#ifdef __cplusplus
}
#endif
