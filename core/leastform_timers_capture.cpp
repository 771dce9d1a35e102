// Least form of code capture's DMA hooks: nothing is captured.
#include "core/leastform_timers_capture.h"

void overlay_capture_before_dma(uint32_t, uint32_t) {}
void overlay_capture_on_dma(uint32_t, const uint8_t*, uint32_t) {}
