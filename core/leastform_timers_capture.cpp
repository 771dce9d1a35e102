// Least form of code capture and the dirty-code marks for DMA-written RAM: nothing is captured or marked.
#include "core/leastform_timers_capture.h"

void overlay_capture_before_dma(uint32_t, uint32_t) {}
void overlay_capture_on_dma(uint32_t, const uint8_t*, uint32_t) {}
void dirty_ram_mark_executable_range(uint32_t, uint32_t) {}
