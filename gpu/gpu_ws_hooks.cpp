// Storage of the widescreen parameters, tag tables and coverage grid the GPU shares with the
// widescreen layer, and the defaults of its hooks that are GPU code (gpu_ws_hooks.h).
#include "gpu/gpu_ws_hooks.h"

#include <string.h>

#include "gpu/gpu.h"
#include "platform/lazy_memory.h"

GpuWsParams g_ws_params;
GpuWsShared g_ws_shared;

GpuWsHooks gpu_ws_hooks = {};

void gpu_set_ws_hooks(const GpuWsHooks* hooks) { gpu_ws_hooks = hooks ? *hooks : GpuWsHooks{}; }

GpuWsStepHooks gpu_ws_step_hooks = {};

void gpu_set_ws_step_hooks(const GpuWsStepHooks* hooks) {
    gpu_ws_step_hooks = hooks ? *hooks : GpuWsStepHooks{};
}

GpuWsRendererHooks gpu_ws_renderer_hooks = {};

void gpu_set_ws_renderer_hooks(const GpuWsRendererHooks* hooks) {
    gpu_ws_renderer_hooks = hooks ? *hooks : GpuWsRendererHooks{};
}

int ws_disp_w(void) {
    if (gpu_ws_hooks.disp_w) return gpu_ws_hooks.disp_w();
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.width;
}
int ws_disp_x(void) {
    if (gpu_ws_hooks.disp_x) return gpu_ws_hooks.disp_x();
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.display_x;
}
int ws_nw_offset(void) { return gpu_ws_hooks.nw_offset ? gpu_ws_hooks.nw_offset() : 0; }
int gpu_ws_present_native_43(void) {
    return gpu_ws_hooks.present_native_43 ? gpu_ws_hooks.present_native_43() : 0;
}

void ws_scene_reset(void) { memset(&g_ws_shared.ws_bdx, 0, sizeof g_ws_shared.ws_bdx); }
void ws_tags_clear(void) {
    // Start-up and GP1 resets find these untouched unless a pass tagged something.
    psx_zero_touched(g_ws_shared.ws_reveal_clear_tags, sizeof g_ws_shared.ws_reveal_clear_tags);
    psx_zero_touched(g_ws_shared.ws_screen_mask_tags, sizeof g_ws_shared.ws_screen_mask_tags);
    memset(g_ws_shared.ws_feedback_rect_tags, 0, sizeof g_ws_shared.ws_feedback_rect_tags);
}
