// Least form of the widescreen layer: "widescreen off". Queries miss, transforms report that they
// did not apply, and the displayed width follows the GPU's own display geometry.
#include "gpu/leastform_gpu_widescreen.h"

#include "gpu/gpu.h"

int ws_mode = 0;
int ws_xnum = 1;
int ws_xden = 1;
int ws_clear_reveal = 0;
int ws_local_viewport_cfg = 0;
int ws_census_on = 0;
int ws_hud_sprt = 0;
int ws_shared_ui_copy = -1;
uint32_t ws_view_camera_addr = 0;
uint32_t g_bg2d_host_size = 0;
int g_ws_bd_stretch_on = 0;
int g_ws_bd_stretch_pct = 0;

int ws_view_current(int* shift, int* pad1, int* pad2) {
    *shift = *pad1 = *pad2 = 0;
    return 0;
}
int ws_view_packet(uint32_t, int* shift, int* pad1, int* pad2) { return ws_view_current(shift, pad1, pad2); }
int ws_view_enabled(void) { return 0; }
int ws_disp_w(void) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.width;
}
int ws_disp_x(void) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.display_x;
}
int gpu_ws_present_native_43(void) { return 0; }  // native-wide presentation is off
int ws_explicit_hud_anchor_ex(uint32_t, int*) { return 0; }
int ws_nw_offset(void) { return 0; }
int ws_nw_configured_offset(void) { return 0; }
int psx_ws_prim_is_tagged(void) { return 0; }
int psx_ws_prim_in_backdrop(void) { return 0; }
int ws_bg2d_host_packet(uint32_t) { return 0; }
void ws_bdx_evaluate(void) {}
int ws_auto_ui_item(uint32_t, int* copy_flag) {
    *copy_flag = 0;
    return 0;
}
int ws_local_viewport_draw_target(void) { return 0; }
int ws_display_viewport_draw_target(void) { return 0; }
int ws_local_viewport_divider(int, int, int, int) { return 0; }
int ws_local_viewport_layout(void) { return 0; }
int ws_auto_ui_transform_part(uint32_t, int*, int) { return 0; }
int ws_auto_ui_transform_quad(uint32_t, int*, int*) { return 0; }
int ws_auto_ui_transform_rect(uint32_t, int*, int*, int*, int*) { return 0; }
void ws_nw_hud_shift_vertices(uint32_t, int*, int) {}
int ws_nw_hud_shift(int, int) { return 0; }
int ws_screen_transform_quad(uint32_t, int*, int*) { return 0; }
int ws_nw_backdrop_stretch_quad(uint32_t, int*, int*) { return 0; }
int ws_nw_radial_mask_transform(uint32_t, int*, int*) { return 0; }
int ws_sprt_fixed_transform(uint32_t, int, int, int, int*) { return 0; }
int ws_screen_tag(uint32_t, int*, int*, int*) { return 0; }
int ws_tagged_anchor(uint32_t, int*) { return 0; }
void ws_repeat_textured_rect_reveal(int, int, int, int, int, int, int, int) {}
void ws_nw_sync_target(void) {}
void split_trace_note_draw_area(void) {}
int native_wide_projective_draw(uint32_t, const uint32_t*, int) { return 0; }
int ws_axis_aligned_quad(const int*, const int*) { return 0; }
void ws_scene_reset(void) {}
void ws_tags_clear(void) {}
void ws_movie_cache_reset(void) {}
