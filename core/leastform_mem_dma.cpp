// Least form of the DMA controller's registers and transfer bookkeeping (see the header).
#include "core/leastform_mem_dma.h"

int g_dma_exec_depth = 0;
uint32_t g_dma_initiator_pc = 0;
int g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr = 0;
uint32_t g_dma_cur_bcr = 0;
uint32_t dma_read(uint32_t) { return 0; }
void dma_write(uint32_t, uint32_t) {}
void dma_write_masked(uint32_t, uint32_t, uint32_t) {}
uint32_t dma_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
