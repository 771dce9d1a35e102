// Whether the reference GPU model drives the GPU: the memory map, kernel patching and the load
// accelerator then keep its exact timing. Off until that model exists and sets the flag.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ReferenceGpuSettings {
    int g_reference_gpu_active;
} ReferenceGpuSettings;
extern ReferenceGpuSettings g_reference_gpu;
static inline int source_gpu_runtime_active(void) { return g_reference_gpu.g_reference_gpu_active; }

#ifdef __cplusplus
}
#endif
