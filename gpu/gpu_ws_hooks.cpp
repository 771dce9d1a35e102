// Storage of the widescreen parameters, tag tables and coverage grid the GPU shares with the
// widescreen layer, and the defaults of its hooks that are GPU code (gpu_ws_hooks.h).
#include "gpu/gpu_ws_hooks.h"

#include <string.h>

#include "gpu/gpu.h"
#include "platform/lazy_memory.h"

int ws_mode = 0;
int ws_xnum = 1;
int ws_xden = 1;
int ws_clear_reveal = 0;
int ws_local_viewport_cfg = 0;
int ws_hud_sprt = 0;
int ws_shared_ui_copy = -1;
uint32_t ws_view_camera_addr = 0;
int ws_view_manual = 0;
uint32_t g_bg2d_host_size = 0;
uint32_t g_bg2d_host_base = 0;
uint32_t g_bg2d_host_generation = 0;
uint32_t ws_local_viewport_state_addr = 0;
uint32_t ws_local_viewport_state_values[16];
int ws_local_viewport_state_count = 0;
int g_ws_bd_stretch_on = 1;
int g_ws_bd_stretch_pct = 0;
PacketTag ws_reveal_clear_tags[4096];
PacketTag ws_screen_mask_tags[4096];
RectRepeatTag ws_feedback_rect_tags[256];
WsBdx ws_bdx;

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

void ws_scene_reset(void) { memset(&ws_bdx, 0, sizeof ws_bdx); }
void ws_tags_clear(void) {
    // Start-up and GP1 resets find these untouched unless a pass tagged something.
    psx_zero_touched(ws_reveal_clear_tags, sizeof ws_reveal_clear_tags);
    psx_zero_touched(ws_screen_mask_tags, sizeof ws_screen_mask_tags);
    memset(ws_feedback_rect_tags, 0, sizeof ws_feedback_rect_tags);
}
