// Least form of the widescreen layer: "widescreen off". Queries miss, transforms report that they
// did not apply, and the displayed width follows the GPU's own display geometry. Tests turn single
// answers on through ws_standin and the configuration data.
#include "gpu/leastform_gpu_widescreen.h"

#include <stdio.h>
#include <string.h>

#include "gpu/gpu.h"

// Answers the GPU core's widescreen questions with neutral values, so packets keep the coordinates
// they came with. Some queries copy their answer from ws_standin, which a test fills in
// beforehand; the others are constant. Functions whose call itself matters report through
// standin_trace, and only when a trace callback is set. The tag tables and ws_bdx are real storage
// shared with the GPU core, and the two reset functions zero them without touching ws_standin.
int ws_mode = 0;
int ws_xnum = 1;
int ws_xden = 1;
int ws_clear_reveal = 0;
int ws_local_viewport_cfg = 0;
int ws_census_on = 0;
int ws_hud_sprt = 0;
int ws_shared_ui_copy = -1;
uint32_t ws_view_camera_addr = 0;
int ws_view_manual = 0;
uint32_t g_bg2d_host_size = 0;
uint32_t g_bg2d_host_base = 0;
uint32_t g_bg2d_host_generation = 0;
uint32_t ws_local_viewport_state_addr = 0;
uint32_t ws_local_viewport_state_values[8];
int ws_local_viewport_state_count = 0;
PacketTag ws_reveal_clear_tags[4096];
PacketTag ws_screen_mask_tags[4096];
RectRepeatTag ws_feedback_rect_tags[256];
WsBdx ws_bdx;
WsStandIn ws_standin;

// Formats at most four ints for the test's callback; arguments that the format does not use are
// ignored. snprintf cuts the line at 95 characters. The text lives on this stack frame, so a
// callback that keeps it must copy it.
static void standin_trace(const char* fmt, int a = 0, int b = 0, int c = 0, int d = 0) {
    if (!ws_standin.trace) return;
    char line[96];
    snprintf(line, sizeof line, fmt, a, b, c, d);
    ws_standin.trace(line);
}
int g_ws_bd_stretch_on = 0;
int g_ws_bd_stretch_pct = 0;

// The three outputs are zeroed even though the answer is no, so a caller that uses them
// unconditionally adds nothing to its coordinates.
int ws_view_current(int* shift, int* pad1, int* pad2) {
    *shift = *pad1 = *pad2 = 0;
    return 0;
}
int ws_view_packet(uint32_t, int* shift, int* pad1, int* pad2) { return ws_view_current(shift, pad1, pad2); }
int ws_view_enabled(void) { return 0; }
// Asks the GPU for its display geometry on each call instead of caching it, so a change of display
// mode shows at once.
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
int ws_nw_offset(void) { return ws_standin.nw_offset; }
int ws_nw_configured_offset(void) { return ws_standin.nw_configured_offset; }
int psx_ws_prim_is_tagged(void) { return 0; }
int psx_ws_prim_in_backdrop(void) { return 0; }
int ws_bg2d_host_packet(uint32_t) { return (int)ws_standin.bg2d_packet; }
void ws_bdx_evaluate(void) { standin_trace("ws_bdx_evaluate %d %d", (int)ws_bdx.frame, (int)ws_bdx.count); }
int ws_auto_ui_item(uint32_t, int* copy_flag) {
    *copy_flag = 0;
    return 0;
}
// The x value is written whether or not the answer is yes; a test must set both local_target and
// local_target_x to redirect drawing.
int ws_local_viewport_draw_target(int* x) {
    *x = ws_standin.local_target_x;
    return ws_standin.local_target;
}
int ws_display_viewport_draw_target(int* x) {
    *x = ws_standin.display_target_x;
    return ws_standin.display_target;
}
int ws_local_viewport_divider(int, int, int, int) { return 0; }
int ws_local_viewport_layout(int* x) {
    *x = ws_standin.local_layout_x;
    return ws_standin.local_layout;
}
// Returning 0 leaves the coordinate arrays as they were, which the caller can rely on when it goes
// on to draw.
int ws_auto_ui_transform_part(uint32_t, int*, int) { return 0; }
int ws_auto_ui_transform_quad(uint32_t, int*, int*) { return 0; }
int ws_auto_ui_transform_rect(uint32_t, int*, int*, int*, int*) { return 0; }
void ws_nw_hud_shift_vertices(uint32_t, int*, int) {}
int ws_nw_hud_shift(int, int) { return 0; }
int ws_screen_transform_quad(uint32_t, int*, int*) { return 0; }
int ws_nw_backdrop_stretch_quad(uint32_t, int*, int*) { return 0; }
int ws_nw_radial_mask_transform(uint32_t, int*, int*) { return 0; }
int ws_sprt_fixed_transform(uint32_t, int, int, int, int*) { return 0; }
int ws_screen_tag(uint32_t, int* anchor, int* tile_w, int* tex_w) {
    *anchor = ws_standin.screen_anchor;
    *tile_w = ws_standin.screen_tile_w;
    *tex_w = ws_standin.screen_tex_w;
    return ws_standin.screen_tag;
}
int ws_tagged_anchor(uint32_t, int* anchor) {
    *anchor = ws_standin.anchor;
    return ws_standin.tagged_anchor;
}
void ws_repeat_textured_rect_reveal(int x, int y, int w, int h, int, int, int, int) {
    standin_trace("ws_repeat_reveal %d %d %d %d", x, y, w, h);
}
void ws_nw_sync_target(void) {}
void split_trace_note_draw_area(void) {}
int native_wide_projective_draw(uint32_t, const uint32_t*, int) { return 0; }
int ws_axis_aligned_quad(const int*, const int*) { return 0; }
// Zeroes the whole grid, counters and mask together, so a trace from ws_bdx_evaluate straight
// afterwards prints frame 0 and count 0.
void ws_scene_reset(void) { memset(&ws_bdx, 0, sizeof ws_bdx); }
// Zeroing whole entries clears in_use along with key and frame, so no stale key is left behind in
// a slot.
void ws_tags_clear(void) {
    memset(ws_reveal_clear_tags, 0, sizeof ws_reveal_clear_tags);
    memset(ws_screen_mask_tags, 0, sizeof ws_screen_mask_tags);
    memset(ws_feedback_rect_tags, 0, sizeof ws_feedback_rect_tags);
}
void ws_movie_cache_reset(void) {}
