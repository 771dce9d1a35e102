// The reference-GPU flag (see the header).
#include "core/reference_gpu.h"
#include "core/reference_gpu_internal.h"

// Holds one flag that is read directly but written through memory_poll_switch_set together with
// its poll mode, so storing to it directly would bypass that step.
ReferenceGpuSettings g_reference_gpu;

int source_gpu_runtime_active(void) { return g_reference_gpu.g_reference_gpu_active; }
void reference_gpu_set_active(int on) {
    memory_poll_switch_set(&g_reference_gpu.g_reference_gpu_active, PSX_POLL_MODE_REFERENCE_GPU, on);
}
const int* reference_gpu_active_flag(void) { return &g_reference_gpu.g_reference_gpu_active; }
