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
int source_gpu_runtime_active(void);
// The flag's writer, which keeps its poll mode bit.
void reference_gpu_set_active(int on);
// The flag itself, for a clock device that rests while it is 0.
const int* reference_gpu_active_flag(void);

#ifdef __cplusplus
}
#endif
