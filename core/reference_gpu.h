// Whether the reference GPU service model drives the GPU: the memory map, kernel patching and the
// load accelerator then keep its exact timing. The model (gpu/source_gpu_runtime) sets the flag
// when start-up initialises it and clears it on a machine reset.
#pragma once

#include "core/memory_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ReferenceGpuSettings {
    int g_reference_gpu_active;
} ReferenceGpuSettings;
extern ReferenceGpuSettings g_reference_gpu;
static inline int source_gpu_runtime_active(void) { return g_reference_gpu.g_reference_gpu_active; }
// The flag's writer, which keeps its poll mode bit.
static inline void reference_gpu_set_active(int on) {
    memory_poll_switch_set(&g_reference_gpu.g_reference_gpu_active, PSX_POLL_MODE_REFERENCE_GPU, on);
}

#ifdef __cplusplus
}
#endif
