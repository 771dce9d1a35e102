// Least form of the DMA controller's registers and transfer bookkeeping, for the memory map and I/O dispatch.
// Its own subsystem replaces this file when it lands.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int g_dma_exec_depth;        // non-zero while a DMA transfer writes guest memory
extern uint32_t g_dma_initiator_pc; // store PC that started the running channel
extern int g_dma_cur_ch;            // channel being executed, -1 when none
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;
uint32_t dma_read(uint32_t addr);
void dma_write(uint32_t addr, uint32_t value);
void dma_write_masked(uint32_t addr, uint32_t value, uint32_t mask);
uint32_t dma_cycles_to_irq(uint32_t line_mask);

#ifdef __cplusplus
}
#endif
