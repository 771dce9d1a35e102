// The VRAM row mask as the GPU's own writers mark it in line (the rasteriser per row drawn);
// other folders read and clear it through gpu_vram_dirty.h.
#pragma once
#include "gpu/gpu_vram_dirty.h"

#ifdef __cplusplus
extern "C" {
#endif

extern GpuVramDirtyState g_gpu_vram_dirty;

#ifdef __cplusplus
}
#endif
