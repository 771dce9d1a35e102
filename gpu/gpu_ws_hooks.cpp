// Storage of the widescreen parameters, tag tables and coverage grid the GPU shares with the
// widescreen layer, and the defaults of its hooks that are GPU code (gpu_ws_hooks.h).
#include "gpu/gpu_ws_hooks.h"

#include <string.h>

#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "platform/lazy_memory.h"

// Keeps the widescreen parameters, the shared tag tables and the hook tables as plain globals, and
// gives other folders setters and getters over them and over the GP0 path's own state in g_gpu,
// g_gpu_scratch and g_gpu_counts. The record and hook-table setters copy by value, so the caller's
// object need not outlive the call, and null puts a default-built one back. Getters that return
// pointers hand out the live storage, so writes through the non-const ones land directly in the
// shared tables.
GpuWsParams g_ws_params;
GpuWsShared g_ws_shared;

void gpu_ws_set_params(const GpuWsParams* params) { g_ws_params = params ? *params : GpuWsParams{}; }

void gpu_ws_set_backdrop_stretch(int on, int pct) {
    // Only a negative value means keep, so 0 is a real setting: (0, -1) switches the stretch off
    // and leaves the percentage alone.
    if (on >= 0) g_ws_params.g_ws_bd_stretch_on = on;
    if (pct >= 0) g_ws_params.g_ws_bd_stretch_pct = pct;
}

void gpu_ws_stage_command(uint32_t source, const uint32_t* words, int count) {
    g_gpu.gp0_cmd_source_addr = source;
    if (!words) return;
    if (count < 0) count = 0;
    // A count of 20 stores 16 words and a negative one stores none; buffer words past the count
    // keep their earlier contents, so readers must stop at gp0_words_needed.
    if (count > 16) count = 16;
    g_gpu.gp0_words_needed = count;
    for (int i = 0; i < count; i++) g_gpu.gp0_cmd_buf[i] = words[i];
}

// For example, 0xBA gives column 10, row 1, blend mode 1 and colour mode 1.
void gpu_ws_take_texpage(uint32_t attribute) {
    g_gpu.texpage_x = attribute & 0xF;
    g_gpu.texpage_y = (attribute >> 4) & 1;
    g_gpu.semi_transparency = (attribute >> 5) & 3;
    g_gpu.texpage_colors = (attribute >> 7) & 3;
    // & binds tighter than &&, so bit 11 is extracted first; while the allow flag is clear the
    // result is 0 whatever that bit holds.
    g_gpu.texture_disable = g_gpu.texture_disable_allowed && (attribute >> 11) & 1;
}

void gpu_stage_draw_area(const GpuDrawAreaRecord* area) {
    g_gpu.draw_area_left = area->left, g_gpu.draw_area_top = area->top;
    g_gpu.draw_area_right = area->right, g_gpu.draw_area_bottom = area->bottom;
    g_gpu.draw_offset_x = area->offset_x, g_gpu.draw_offset_y = area->offset_y;
}

void gpu_ws_split_trace_note(uint16_t w, uint16_t h, int left, int right) {
    GpuSplitTrace& t = g_gpu_scratch.split_trace_this;
    // A stored width of 0 counts as no size yet. Sides add up while the size stays: left then
    // right at 320x240 leaves both set, but a following right at 256x240 leaves only right.
    if (t.w && (t.w != w || t.h != h)) t.left = t.right = 0;
    t.w = w;
    t.h = h;
    if (left) t.left = 1;
    if (right) t.right = 1;
}

void gpu_ws_split_set_ages(uint8_t left, uint8_t right) {
    g_gpu_scratch.split_recent_left_age = left;
    g_gpu_scratch.split_recent_right_age = right;
}

GpuWsHooks gpu_ws_hooks = {};

// The new table replaces the old one whole: an entry left null here falls back to its unset
// behaviour even if an earlier table had filled it.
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

// Clears the grid alone; zeroing the whole shared record would also turn ws_shared_ui_copy from -1
// (none) into 0.
void ws_scene_reset(void) { memset(&g_ws_shared.ws_bdx, 0, sizeof g_ws_shared.ws_bdx); }
// sizeof must name the member arrays, as here; on the pointers the getters return it would give a
// pointer's size and clear almost nothing.
void ws_tags_clear(void) {
    // Start-up and GP1 resets find these untouched unless a pass tagged something.
    psx_zero_touched(g_ws_shared.ws_reveal_clear_tags, sizeof g_ws_shared.ws_reveal_clear_tags);
    psx_zero_touched(g_ws_shared.ws_screen_mask_tags, sizeof g_ws_shared.ws_screen_mask_tags);
    memset(g_ws_shared.ws_feedback_rect_tags, 0, sizeof g_ws_shared.ws_feedback_rect_tags);
}

// What other folders read and move of the GP0 path's records (gpu_ws_hooks.h).
const GpuWsParams* gpu_ws_params(void) { return &g_ws_params; }
PacketTag* gpu_ws_reveal_clear_tags(void) { return g_ws_shared.ws_reveal_clear_tags; }
PacketTag* gpu_ws_screen_mask_tags(void) { return g_ws_shared.ws_screen_mask_tags; }
RectRepeatTag* gpu_ws_feedback_rect_tags(void) { return g_ws_shared.ws_feedback_rect_tags; }
WsBdx* gpu_ws_backdrop_grid(void) { return &g_ws_shared.ws_bdx; }
uint32_t gpu_ws_bg2d_generation(void) { return g_ws_shared.g_bg2d_host_generation; }
void gpu_ws_set_bg2d_generation(uint32_t generation) { g_ws_shared.g_bg2d_host_generation = generation; }
int gpu_ws_ui_copy(void) { return g_ws_shared.ws_shared_ui_copy; }
const uint32_t* gpu_ws_command_words(void) { return g_gpu.gp0_cmd_buf; }
int gpu_ws_command_word_count(void) { return g_gpu.gp0_words_needed; }
uint32_t gpu_ws_command_source(void) { return g_gpu.gp0_cmd_source_addr; }
// Returns a snapshot that later draw area changes do not reach. The braces fill by position, so
// the order must follow the fields of GpuDrawAreaRecord.
GpuDrawAreaRecord gpu_draw_area(void) {
    return GpuDrawAreaRecord{g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right,
                             g_gpu.draw_area_bottom, g_gpu.draw_offset_x, g_gpu.draw_offset_y};
}
GpuTexpage gpu_texpage(void) {
    return GpuTexpage{g_gpu.texpage_x, g_gpu.texpage_y, g_gpu.semi_transparency, g_gpu.texpage_colors};
}
int gpu_ws_fb_count(void) { return g_gpu_scratch.ws_fb_n; }
// The index goes straight to the array, so i must lie from 0 to gpu_ws_fb_count() - 1.
int gpu_ws_fb_base(int i) { return g_gpu_scratch.ws_fb_base[i]; }
uint32_t gpu_ws_overhang_prims(void) { return g_gpu_scratch.ws_ovh_prev; }
uint32_t gpu_ws_sustained_overhang_stamp(void) { return g_gpu_scratch.ws_sust_ovh_stamp; }
uint16_t gpu_gp0_ot_rank(void) { return g_gpu_scratch.gp0_ot_rank; }
void gpu_set_gp0_ot_rank(uint16_t rank) { g_gpu_scratch.gp0_ot_rank = rank; }
void gpu_ws_forget_overhang(uint32_t stamp) {
    g_gpu_scratch.ws_ovh_count = 0;
    g_gpu_scratch.ws_last_ovh_stamp = g_gpu_scratch.ws_sust_ovh_stamp = stamp;
}
uint8_t gpu_ws_split_left_age(void) { return g_gpu_scratch.split_recent_left_age; }
uint8_t gpu_ws_split_right_age(void) { return g_gpu_scratch.split_recent_right_age; }
uint64_t gpu_ws_corrected_vertices(void) { return g_gpu_counts.ws_nw_corrected_vertices; }
void gpu_ws_note_corrected_vertices(uint64_t n) { g_gpu_counts.ws_nw_corrected_vertices += n; }
