// Least form of the MDEC's DMA entry points.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int mdec_dma_write_ready(void);
int mdec_dma_read_ready(void);
uint32_t mdec_dma_read_word(void);
void mdec_dma_write_word(uint32_t word);
// C linkage leaves parameter types out of the symbol name, so a definition with a different
// signature could still link; change the declaration and its definition together.
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count);
void mdec_debug_dma_in_start(uint32_t addr);
void mdec_debug_dma_out_start(uint32_t addr);
void mdec_debug_dma_in_end(uint32_t addr, uint32_t total);
void mdec_debug_dma_out_end(uint32_t addr, uint32_t total);
int mdec_source_active(void);

#ifdef __cplusplus
}
#endif
