// Least form of the widescreen linked-list pre-pass and the mod GPU-DMA arena: no pre-pass, no arena (links reduce into main RAM).
#include "core/leastform_timers_ws.h"

#include "core/memory.h"

void gpu_ws_begin_linked_list(void) {}
void gpu_ws_end_linked_list(void) {}
void gpu_ws_prepass_linked_list(uint32_t) {}
void gpu_ws_restore_linked_list_rank(int32_t) {}
void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t addr) { return addr & g_psx_ram_mask & 0x7FFFFFu; }
