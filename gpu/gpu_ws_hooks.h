// The GPU's meeting point with the widescreen layer, which sits above it: the parameters that
// layer sets (mode, factor, view, arena, backdrop stretch), the tag tables and coverage grid it
// and the GP0 path share, and a hook table for its queries and transforms. An unset hook is the
// least form, "widescreen off": queries miss and transforms report that they did not apply.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "gpu/gpu.h"
#include "gpu/gpu_ws_hooks_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

// Tag tables the GPU core looks packets up in (node address key, 8 probes, fresh for 2 frames).
typedef struct PacketTag {
    uint32_t key, frame;
    int8_t anchor;
    uint8_t in_use, projected;
    uint32_t word_count;
    uint64_t guard_hash;
} PacketTag;
typedef struct RectRepeatTag {
    uint32_t key, frame, period;
    uint8_t in_use;
    uint32_t word_count;
    uint64_t guard_hash;
} RectRepeatTag;

// Sprite coverage grid the GPU core fills from untagged textured rectangles each frame.
typedef struct WsBdx {
    uint32_t frame, active, pending;
    int32_t disp_w, height, offset, left_start, columns, band_h, bands, min_x, max_x;
    uint32_t count;
    uint32_t mask[1024];
} WsBdx;

// What the widescreen layer configures at start-up (and the debug server's backdrop-stretch
// commands): mode, scale, view anchor, arena, split-screen gate and switches. A machine reset
// keeps them.
struct GpuWsParams {
    int ws_mode = 0;  // 0 off, 1 widened, 2 native-wide
    int ws_xnum = 1, ws_xden = 1;
    int ws_clear_reveal = 0;
    int ws_local_viewport_cfg = 0;
    int ws_hud_sprt = 0;
    uint32_t ws_view_camera_addr = 0;
    int ws_view_manual = 0;
    uint32_t g_bg2d_host_size = 0, g_bg2d_host_base = 0;
    // Gameplay gate of the split-screen steps: the guest word at the address must hold one of the values.
    uint32_t ws_local_viewport_state_addr = 0;
    uint32_t ws_local_viewport_state_values[16] = {};
    int ws_local_viewport_state_count = 0;
    int g_ws_bd_stretch_on = 1;
    int g_ws_bd_stretch_pct = 0;
};
// A change goes through gpu_ws_set_params with the whole record (copy, change, hand back), as
// the hook tables do.
const GpuWsParams* gpu_ws_params(void);
void gpu_ws_set_params(const GpuWsParams* params);
// The backdrop stretch switch and percentage alone (the debug server's commands); a negative
// value keeps that one.
void gpu_ws_set_backdrop_stretch(int on, int pct);

// What the GP0 path and the widescreen layer learn from the stream and share: the tag tables, the
// coverage grid, the arena generation and the UI copy being drawn. Rebuilt by the guest's next
// frames; power-on assigns a fresh record, a GP1 reset and a state load clear the tables.
enum { GPU_WS_PACKET_TAGS = 4096, GPU_WS_RECT_TAGS = 256 };
struct GpuWsShared {
    PacketTag ws_reveal_clear_tags[GPU_WS_PACKET_TAGS];
    PacketTag ws_screen_mask_tags[GPU_WS_PACKET_TAGS];
    RectRepeatTag ws_feedback_rect_tags[GPU_WS_RECT_TAGS];
    WsBdx ws_bdx;
    uint32_t g_bg2d_host_generation = 0;  // arena frames begun (the margin clear keys on it)
    int ws_shared_ui_copy = -1;           // which copy of a duplicated UI packet is drawing (-1: none)
};
// The shared tables and grid: the widescreen layer fills the tags and evaluates the grid, the
// GP0 path looks them up.
PacketTag* gpu_ws_reveal_clear_tags(void);
PacketTag* gpu_ws_screen_mask_tags(void);
RectRepeatTag* gpu_ws_feedback_rect_tags(void);
WsBdx* gpu_ws_backdrop_grid(void);
uint32_t gpu_ws_bg2d_generation(void);
// A new arena frame begins (0 with the arena gone).
void gpu_ws_set_bg2d_generation(uint32_t generation);
int gpu_ws_ui_copy(void);

// What the widescreen steps read of the command being decoded: its words from the command word
// on, how many it has, and the guest address its first word came from (0xFFFFFFFF: not from a
// DMA walk of RAM). Valid while a step or hook of that command runs.
const uint32_t* gpu_ws_command_words(void);
int gpu_ws_command_word_count(void);
uint32_t gpu_ws_command_source(void);
// Sets the command being decoded as the GP0 path does before its steps run, for callers that run
// one step or hook on its own (the widescreen layer's tests). At most 16 words; null words keep
// the words and their count, so only the source moves.
void gpu_ws_stage_command(uint32_t source, const uint32_t* words, int count);

// The drawing environment the GP0 path holds: draw area (inclusive) and offset, and the texture
// page of the last texpage-setting command.
GpuDrawAreaRecord gpu_draw_area(void);
typedef struct GpuTexpage { int x, y, semi, colors; } GpuTexpage;  // 64-pixel column, 256-line row
GpuTexpage gpu_texpage(void);
// A texture page attribute (a textured polygon's, or GP0(E1h)'s low bits) becomes the drawing
// state; bit 11 latches the texture disable only while GP1(09h) allows it.
void gpu_ws_take_texpage(uint32_t attribute);
// Sets the draw area and offset directly (tests of what reads them); GP0(E3h-E5h) is the guest's
// way, and runs the hooks the draw area notes.
void gpu_stage_draw_area(const GpuDrawAreaRecord* area);

// What the GP0 path learnt of the frame: the frame-buffer bases the display showed (the widened
// picture's origins, at most 4), the overhang stamps (the prims of the last frame with many
// polygons past the 4:3 edges, and the last frame that followed another such; 0xFFFFFFFF none).
int gpu_ws_fb_count(void);
int gpu_ws_fb_base(int i);
uint32_t gpu_ws_overhang_prims(void);
uint32_t gpu_ws_sustained_overhang_stamp(void);
// The ordering-table rank of the GP0 word in hand: 0xFFFF outside a linked-list walk, one more
// for each empty node of the walk (the widescreen layer brackets the walks).
uint16_t gpu_gp0_ot_rank(void);
void gpu_set_gp0_ot_rank(uint16_t rank);
// A new scene starts the overhang count afresh, both stamps at `stamp` (a frame long past).
void gpu_ws_forget_overhang(uint32_t stamp);
// The split-screen trace: frames since the left and right halves were last seen drawn (255: long
// ago); both seen within 8 frames is a split picture. The split step notes each draw area
// against the picture size w x h: a new size drops the sides seen so far.
uint8_t gpu_ws_split_left_age(void);
uint8_t gpu_ws_split_right_age(void);
void gpu_ws_split_trace_note(uint16_t w, uint16_t h, int left, int right);
void gpu_ws_split_set_ages(uint8_t left, uint8_t right);  // tests of the split steps
// Native-wide corrected vertices, counted by the projective redraw; setting the correction
// switch clears it.
uint64_t gpu_ws_corrected_vertices(void);
void gpu_ws_note_corrected_vertices(uint64_t n);


// The GP0 path's steps beside a command (GpuWsStepHooks). NULL restores "widescreen off"; kept
// apart from the query table so refilling either keeps the other.
void gpu_set_ws_step_hooks(const GpuWsStepHooks* hooks);

// The widescreen layer's queries and transforms (GpuWsHooks). NULL restores "widescreen off".
// Hooks are wiring: resets keep them. A filler of some entries copies the table as it stands,
// changes them and hands it back.
void gpu_set_ws_hooks(const GpuWsHooks* hooks);
static inline const GpuWsHooks* gpu_ws_hooks_get(void) { return &gpu_ws_hooks; }

// What a renderer offers the widescreen layer (GpuWsRendererHooks); unset: nothing is projected.
void gpu_set_ws_renderer_hooks(const GpuWsRendererHooks* hooks);
static inline const GpuWsRendererHooks* gpu_ws_renderer_hooks_get(void) { return &gpu_ws_renderer_hooks; }
static inline int gpu_ws_projective_supported(void) {
    return gpu_ws_renderer_hooks.projective_supported && gpu_ws_renderer_hooks.draw_projected_triangle &&
           gpu_ws_renderer_hooks.projective_supported();
}

// Native-wide projection correction: textured polygons whose vertices the console clamped or
// cut at the near plane are drawn again from their own projection. Resets the corrected-vertex
// count; projection and precision tracking follow the switch.
void psx_mod_set_native_wide_projection_correction(int flag);
int gpu_ws_projection_correction(void);

// Unset: the GPU's own display geometry, no native-wide offset, no 4:3 presentation.
int ws_disp_w(void);
int ws_disp_x(void);
int ws_nw_offset(void);
int gpu_ws_present_native_43(void);

// Clear the coverage grid (scene change) and the tag tables (reset, state load).
void ws_scene_reset(void);
void ws_tags_clear(void);

// The GPU's calls into the widescreen layer.
static inline int ws_view_current(int* shift, int* pad1, int* pad2) {
    if (gpu_ws_hooks.view_current) return gpu_ws_hooks.view_current(shift, pad1, pad2);
    *shift = *pad1 = *pad2 = 0;
    return 0;
}
static inline int ws_view_packet(uint32_t addr, int* shift, int* pad1, int* pad2) {
    if (gpu_ws_hooks.view_packet) return gpu_ws_hooks.view_packet(addr, shift, pad1, pad2);
    *shift = *pad1 = *pad2 = 0;
    return 0;
}
static inline int ws_view_enabled(void) {
    if (gpu_ws_hooks.view_enabled) return gpu_ws_hooks.view_enabled();
    return 0;
}
static inline int ws_explicit_hud_anchor_ex(uint32_t addr, int* anchor) {
    if (gpu_ws_hooks.explicit_hud_anchor_ex) return gpu_ws_hooks.explicit_hud_anchor_ex(addr, anchor);
    return 0;
}
static inline int ws_nw_configured_offset(void) {
    if (gpu_ws_hooks.nw_configured_offset) return gpu_ws_hooks.nw_configured_offset();
    return 0;
}
static inline int psx_ws_prim_is_tagged(void) {
    if (gpu_ws_hooks.prim_is_tagged) return gpu_ws_hooks.prim_is_tagged();
    return 0;
}
static inline int psx_ws_prim_in_backdrop(void) {
    if (gpu_ws_hooks.prim_in_backdrop) return gpu_ws_hooks.prim_in_backdrop();
    return 0;
}
static inline int ws_bg2d_host_packet(uint32_t addr) {
    if (gpu_ws_hooks.bg2d_host_packet) return gpu_ws_hooks.bg2d_host_packet(addr);
    return 0;
}
static inline void ws_bdx_evaluate(void) {
    if (gpu_ws_hooks.bdx_evaluate) gpu_ws_hooks.bdx_evaluate();
}
static inline int ws_auto_ui_item(uint32_t addr, int* copy_flag) {
    if (gpu_ws_hooks.auto_ui_item) return gpu_ws_hooks.auto_ui_item(addr, copy_flag);
    *copy_flag = 0;
    return 0;
}
static inline int ws_local_viewport_draw_target(int* x) {
    if (gpu_ws_hooks.local_viewport_draw_target) return gpu_ws_hooks.local_viewport_draw_target(x);
    *x = 0;
    return 0;
}
static inline int ws_display_viewport_draw_target(int* x) {
    if (gpu_ws_hooks.display_viewport_draw_target) return gpu_ws_hooks.display_viewport_draw_target(x);
    *x = 0;
    return 0;
}
static inline int ws_local_viewport_divider(int x0, int y0, int x1, int y1) {
    if (gpu_ws_hooks.local_viewport_divider) return gpu_ws_hooks.local_viewport_divider(x0, y0, x1, y1);
    return 0;
}
static inline int ws_local_viewport_layout(int* x) {
    if (gpu_ws_hooks.local_viewport_layout) return gpu_ws_hooks.local_viewport_layout(x);
    *x = 0;
    return 0;
}
static inline int ws_auto_ui_transform_part(uint32_t addr, int* xs, int n) {
    if (gpu_ws_hooks.auto_ui_transform_part) return gpu_ws_hooks.auto_ui_transform_part(addr, xs, n);
    return 0;
}
static inline int ws_auto_ui_transform_quad(uint32_t addr, int* xs, int* ys) {
    if (gpu_ws_hooks.auto_ui_transform_quad) return gpu_ws_hooks.auto_ui_transform_quad(addr, xs, ys);
    return 0;
}
static inline int ws_auto_ui_transform_rect(uint32_t addr, int* x, int* y, int* w, int* h) {
    if (gpu_ws_hooks.auto_ui_transform_rect) return gpu_ws_hooks.auto_ui_transform_rect(addr, x, y, w, h);
    return 0;
}
static inline void ws_nw_hud_shift_vertices(uint32_t addr, int* xs, int n) {
    if (gpu_ws_hooks.nw_hud_shift_vertices) gpu_ws_hooks.nw_hud_shift_vertices(addr, xs, n);
}
static inline int ws_nw_hud_shift(int x, int w) {
    if (gpu_ws_hooks.nw_hud_shift) return gpu_ws_hooks.nw_hud_shift(x, w);
    return 0;
}
static inline int ws_screen_transform_quad(uint32_t addr, int* xs, int* ys) {
    if (gpu_ws_hooks.screen_transform_quad) return gpu_ws_hooks.screen_transform_quad(addr, xs, ys);
    return 0;
}
static inline int ws_nw_backdrop_stretch_quad(uint32_t addr, int* xs, int* ys) {
    if (gpu_ws_hooks.nw_backdrop_stretch_quad) return gpu_ws_hooks.nw_backdrop_stretch_quad(addr, xs, ys);
    return 0;
}
static inline int ws_nw_radial_mask_transform(uint32_t addr, int* xs, int* ys) {
    if (gpu_ws_hooks.nw_radial_mask_transform) return gpu_ws_hooks.nw_radial_mask_transform(addr, xs, ys);
    return 0;
}
static inline int ws_sprt_fixed_transform(uint32_t addr, int* x, int y, int size, int* h) {
    if (gpu_ws_hooks.sprt_fixed_transform) return gpu_ws_hooks.sprt_fixed_transform(addr, x, y, size, h);
    return 0;
}
static inline int ws_screen_tag(uint32_t addr, int* anchor, int* tile_w, int* tex_w) {
    if (gpu_ws_hooks.screen_tag) return gpu_ws_hooks.screen_tag(addr, anchor, tile_w, tex_w);
    *anchor = *tile_w = *tex_w = 0;
    return 0;
}
static inline int ws_tagged_anchor(uint32_t addr, int* anchor) {
    if (gpu_ws_hooks.tagged_anchor) return gpu_ws_hooks.tagged_anchor(addr, anchor);
    *anchor = 0;
    return 0;
}
static inline void ws_repeat_textured_rect_reveal(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y) {
    if (gpu_ws_hooks.repeat_textured_rect_reveal) gpu_ws_hooks.repeat_textured_rect_reveal(x, y, w, h, u, v, clut_x, clut_y);
}
static inline void ws_nw_sync_target(void) {
    if (gpu_ws_hooks.nw_sync_target) gpu_ws_hooks.nw_sync_target();
}
static inline void split_trace_note_draw_area(void) {
    if (gpu_ws_hooks.split_trace_note_draw_area) gpu_ws_hooks.split_trace_note_draw_area();
}
static inline int native_wide_projective_draw(uint32_t addr, const uint32_t* words, int n) {
    if (gpu_ws_hooks.native_wide_projective_draw) return gpu_ws_hooks.native_wide_projective_draw(addr, words, n);
    return 0;
}
static inline int ws_axis_aligned_quad(const int* xs, const int* ys) {
    if (gpu_ws_hooks.axis_aligned_quad) return gpu_ws_hooks.axis_aligned_quad(xs, ys);
    return 0;
}
static inline void ws_movie_cache_reset(void) {
    if (gpu_ws_hooks.movie_cache_reset) gpu_ws_hooks.movie_cache_reset();
}

static inline void gp0_ws_backdrop(uint8_t op) {
    if (gpu_ws_step_hooks.backdrop) gpu_ws_step_hooks.backdrop(op);
}
static inline void gp0_ws_screen_mask(const int* xs, const int* ys, int semi, uint16_t colour) {
    if (gpu_ws_step_hooks.screen_mask) gpu_ws_step_hooks.screen_mask(xs, ys, semi, colour);
}
static inline void gp0_ws_reveal_clear(int y, int h) {
    if (gpu_ws_step_hooks.reveal_clear) gpu_ws_step_hooks.reveal_clear(y, h);
}
static inline int gp0_ws_tiled_strip(const GpuWsRect* r) {
    return gpu_ws_step_hooks.tiled_strip ? gpu_ws_step_hooks.tiled_strip(r) : 0;
}
static inline int gp0_ws_hud_squash(int* x, int* w) {
    return gpu_ws_step_hooks.hud_squash ? gpu_ws_step_hooks.hud_squash(x, w) : 0;
}
static inline void gp0_ws_feedback_copy(const GpuWsRect* r, int x, int y, int w) {
    if (gpu_ws_step_hooks.feedback_copy) gpu_ws_step_hooks.feedback_copy(r, x, y, w);
}
static inline int gp0_ws_arena_wide_x(void) {
    return gpu_ws_step_hooks.arena_wide_x ? gpu_ws_step_hooks.arena_wide_x() : 0;
}
// An arena packet's 16x16 tile, already offset; unset draws it as authored.
void gp0_ws_arena_sprite(int x, int y, const GpuWsRect* r);

// The GP0 path's own widescreen rules, which the widescreen layer's steps apply too (gpu.cpp,
// gpu_ws_steps.cpp): a frame-buffer origin the display showed, native-wide drawing without the
// 4:3 presentation, the picture's height, a rectangle outside the draw area, the widened target
// of a draw area and the split-screen gameplay gate.
bool gp0_ws_origin_listed(int x);
bool gp0_ws_native_wide_active(void);
int gp0_ws_picture_height(void);
int gp0_ws_rect_outside(int x, int y, int w, int h);
int gp0_ws_target(int* x, int* offset);
int gp0_ws_gameplay_gate(void);

#ifdef __cplusplus
}
#endif
