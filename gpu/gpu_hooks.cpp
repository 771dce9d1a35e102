// Storage and setters of the GPU's hook tables and the GP0 observer list (gpu_hooks.h).
#include "gpu/gpu_hooks_internal.h"

GpuHooks gpu_hooks = {};
GpuGp0Observers gpu_gp0_observers = {};
GpuContentHooks gpu_content_hooks = {};
GpuRendererHooks gpu_renderer_hooks = {};

int gpu_gp0_attach(GpuGp0Observer fn) {
    GpuGp0Observers& o = gpu_gp0_observers;
    for (int i = 0; i < o.count; i++)
        if (o.fns[i] == fn) return 1;
    if (!fn || o.count >= kGpuGp0ObserversMax) return 0;
    o.fns[o.count++] = fn;
    return 1;
}

void gpu_gp0_detach(GpuGp0Observer fn) {
    GpuGp0Observers& o = gpu_gp0_observers;
    int n = 0;
    for (int i = 0; i < o.count; i++)
        if (o.fns[i] != fn) o.fns[n++] = o.fns[i];
    // Freed slots are cleared, so the list's bytes depend only on who is attached.
    for (int i = n; i < o.count; i++) o.fns[i] = nullptr;
    o.count = n;
}

void gpu_gp0_notify(const GpuGp0Command* command) {
    for (int i = 0; i < gpu_gp0_observers.count; i++) gpu_gp0_observers.fns[i](command);
}

void gpu_set_hooks(const GpuHooks* hooks) { gpu_hooks = hooks ? *hooks : GpuHooks{}; }
void gpu_set_content_hooks(const GpuContentHooks* hooks) {
    gpu_content_hooks = hooks ? *hooks : GpuContentHooks{};
}
void gpu_set_renderer_hooks(const GpuRendererHooks* hooks) {
    gpu_renderer_hooks = hooks ? *hooks : GpuRendererHooks{};
}
const GpuHooks* gpu_hooks_get(void) { return &gpu_hooks; }
const GpuContentHooks* gpu_content_hooks_get(void) { return &gpu_content_hooks; }
const GpuRendererHooks* gpu_renderer_hooks_get(void) { return &gpu_renderer_hooks; }
