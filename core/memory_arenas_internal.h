// The arenas, the render-pass journal and its counts as the memory map decodes and snapshots them
// in line; other folders use memory_arenas.h.
#pragma once
#include "core/memory_arenas.h"

#ifdef __cplusplus
extern "C" {
#endif

extern ModArenaState g_mod_arena;
extern ModArenaJournal g_mod_arena_journal;
extern ModArenaCounts g_mod_arena_counts;

// Whole access [p, p + len) inside the used part of the GPU-DMA arena (p physical).
static inline int psx_mod_gpu_dma_used_holds(uint32_t p, uint32_t len) {
    uint32_t off = p - 0x00800000u;
    return p >= 0x00800000u && g_mod_arena.mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_MEMORY_SIZE &&
           off < g_mod_arena.mod_gpu_dma_memory_used && len <= g_mod_arena.mod_gpu_dma_memory_used - off;
}

#ifdef __cplusplus
}
#endif
