// The GPU's hook tables and GP0 observer list as the GPU calls them; other folders fill them
// through the setters of gpu_hooks.h and read them through its getters.
#pragma once
#include "gpu/gpu_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

extern GpuGp0Observers gpu_gp0_observers;
extern GpuHooks gpu_hooks;
extern GpuContentHooks gpu_content_hooks;
extern GpuRendererHooks gpu_renderer_hooks;

#ifdef __cplusplus
}
#endif
