// Storage and setters of the GPU's hook tables (gpu_hooks.h).
#include "gpu/gpu_hooks.h"

GpuHooks gpu_hooks = {};
GpuContentHooks gpu_content_hooks = {};
GpuRendererHooks gpu_renderer_hooks = {};

void gpu_set_hooks(const GpuHooks* hooks) { gpu_hooks = hooks ? *hooks : GpuHooks{}; }
void gpu_set_content_hooks(const GpuContentHooks* hooks) {
    gpu_content_hooks = hooks ? *hooks : GpuContentHooks{};
}
void gpu_set_renderer_hooks(const GpuRendererHooks* hooks) {
    gpu_renderer_hooks = hooks ? *hooks : GpuRendererHooks{};
}
