// VRAM row dirty mask: one bit per VRAM row for incremental save states. Every writer of the
// authoritative VRAM marks the rows it touches (testing g_psx_vram_dirty_tracking first); the
// save-state writer reads and clears the mask. Marks may come from the emulation thread and the
// OpenGL render thread at once; the reader and the switches belong to the emulation thread, and
// the reader must have the renderer to itself first (no render thread replaying).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The mask, its all-dirty flag, the tracking switch and the PSX_NET_VRAM_DIRTY_VERIFY switch (read
// by each reset); gpu_vram_dirty_reset assigns a fresh record.
typedef struct GpuVramDirtyState {
    uint64_t mask[8];
    int all;
    int g_psx_vram_dirty_tracking;
    int verify;
} GpuVramDirtyState;

void gpu_vram_dirty_set_tracking(int on);
// Power-on: tracking off, every row dirty. Reached from gpu_init.
void gpu_vram_dirty_reset(void);
int gpu_vram_dirty_tracking(void);
void gpu_vram_dirty_mark_row_impl(int row);
void gpu_vram_dirty_mark_rows(int y, int count);
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_mark_all(void);
void gpu_vram_dirty_clear(void);
int gpu_vram_dirty_any(void);
int gpu_vram_dirty_row_count(void);
const uint64_t* gpu_vram_dirty_mask(void);
int gpu_vram_dirty_verify_enabled(void);

#ifdef __cplusplus
}
#endif
