// Least form of the GPU core entry points that video timing and DMA call.
#pragma once
#include <stdint.h>

#include "core/leastform_mem_gpu.h"

#ifdef __cplusplus
extern "C" {
#endif

void gpu_vblank_tick(void);
void gpu_vblank_clear_deferred_present(void);
void gpu_set_gp0_linked_list_node(uint32_t addr, uint32_t count);
int gpu_queue_has_space(void);

#ifdef __cplusplus
}
#endif
