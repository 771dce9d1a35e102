// Storage and setters of the GPU's hook tables and the GP0 observer list (gpu_hooks.h).
#include "gpu/gpu_hooks.h"

GpuHooks gpu_hooks = {};
int gpu_gp0_observer_count = 0;
static GpuGp0Observer s_gp0_observers[kGpuGp0ObserversMax];

int gpu_gp0_attach(GpuGp0Observer fn) {
    for (int i = 0; i < gpu_gp0_observer_count; i++)
        if (s_gp0_observers[i] == fn) return 1;
    if (!fn || gpu_gp0_observer_count >= kGpuGp0ObserversMax) return 0;
    s_gp0_observers[gpu_gp0_observer_count++] = fn;
    return 1;
}

void gpu_gp0_detach(GpuGp0Observer fn) {
    int n = 0;
    for (int i = 0; i < gpu_gp0_observer_count; i++)
        if (s_gp0_observers[i] != fn) s_gp0_observers[n++] = s_gp0_observers[i];
    gpu_gp0_observer_count = n;
}

void gpu_gp0_notify(const GpuGp0Command* command) {
    for (int i = 0; i < gpu_gp0_observer_count; i++) s_gp0_observers[i](command);
}
GpuContentHooks gpu_content_hooks = {};
GpuRendererHooks gpu_renderer_hooks = {};

void gpu_set_hooks(const GpuHooks* hooks) { gpu_hooks = hooks ? *hooks : GpuHooks{}; }
void gpu_set_content_hooks(const GpuContentHooks* hooks) {
    gpu_content_hooks = hooks ? *hooks : GpuContentHooks{};
}
void gpu_set_renderer_hooks(const GpuRendererHooks* hooks) {
    gpu_renderer_hooks = hooks ? *hooks : GpuRendererHooks{};
}
