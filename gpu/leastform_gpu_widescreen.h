// Least form of the widescreen layer: widescreen off (mode 0, factor 1/1, no view, no arena, no
// backdrop stretch) and every tag, role and transform lookup misses, so the GP0 path draws each
// command unchanged.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int ws_mode;
extern int ws_xnum;
extern int ws_xden;
extern int ws_clear_reveal;
extern int ws_local_viewport_cfg;
extern int ws_census_on;
extern int ws_hud_sprt;
extern int ws_shared_ui_copy;  // which copy of a duplicated UI packet is drawing (-1: none)
extern uint32_t ws_view_camera_addr;
extern int ws_view_manual;
extern uint32_t g_bg2d_host_size;
extern uint32_t g_bg2d_host_base;
extern uint32_t g_bg2d_host_generation;
// Gameplay gate of the split-screen steps: the guest word at the address must hold one of the values.
extern uint32_t ws_local_viewport_state_addr;
extern uint32_t ws_local_viewport_state_values[8];
extern int ws_local_viewport_state_count;
extern int g_ws_bd_stretch_on;
extern int g_ws_bd_stretch_pct;

int ws_view_current(int* shift, int* pad1, int* pad2);
int ws_view_packet(uint32_t addr, int* shift, int* pad1, int* pad2);
int ws_view_enabled(void);
int ws_disp_w(void);
int ws_disp_x(void);
int gpu_ws_present_native_43(void);
int ws_explicit_hud_anchor_ex(uint32_t addr, int* anchor);
int ws_nw_offset(void);
int ws_nw_configured_offset(void);
int psx_ws_prim_is_tagged(void);
int psx_ws_prim_in_backdrop(void);
int ws_bg2d_host_packet(uint32_t addr);
void ws_bdx_evaluate(void);
int ws_auto_ui_item(uint32_t addr, int* copy_flag);
int ws_local_viewport_draw_target(int* x);
int ws_display_viewport_draw_target(int* x);
int ws_local_viewport_divider(int x0, int y0, int x1, int y1);
int ws_local_viewport_layout(int* x);
int ws_auto_ui_transform_part(uint32_t addr, int* xs, int n);
int ws_auto_ui_transform_quad(uint32_t addr, int* xs, int* ys);
int ws_auto_ui_transform_rect(uint32_t addr, int* x, int* y, int* w, int* h);
void ws_nw_hud_shift_vertices(uint32_t addr, int* xs, int n);
int ws_nw_hud_shift(int x, int w);
int ws_screen_transform_quad(uint32_t addr, int* xs, int* ys);
int ws_nw_backdrop_stretch_quad(uint32_t addr, int* xs, int* ys);
int ws_nw_radial_mask_transform(uint32_t addr, int* xs, int* ys);
int ws_sprt_fixed_transform(uint32_t addr, int x, int y, int size, int* h);
int ws_screen_tag(uint32_t addr, int* anchor, int* tile_w, int* tex_w);
int ws_tagged_anchor(uint32_t addr, int* anchor);
void ws_repeat_textured_rect_reveal(int x, int y, int w, int h, int u, int v, int clut_x,
                                    int clut_y);
void ws_nw_sync_target(void);
void split_trace_note_draw_area(void);
int native_wide_projective_draw(uint32_t addr, const uint32_t* words, int n);
int ws_axis_aligned_quad(const int* xs, const int* ys);
void ws_scene_reset(void);
void ws_tags_clear(void);
void ws_movie_cache_reset(void);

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
extern PacketTag ws_reveal_clear_tags[4096];
extern PacketTag ws_screen_mask_tags[4096];
extern RectRepeatTag ws_feedback_rect_tags[256];

// Sprite coverage grid the GPU core fills from untagged textured rectangles each frame.
typedef struct WsBdx {
    uint32_t frame, active, pending;
    int32_t disp_w, height, offset, left_start, columns, band_h, bands, min_x, max_x;
    uint32_t count;
    uint32_t mask[1024];
} WsBdx;
extern WsBdx ws_bdx;

// Test seam of this stand-in: the answers its queries give (all zero: widescreen off) and an
// optional trace of the calls that have effects of their own.
typedef struct WsStandIn {
    int nw_offset, nw_configured_offset;
    int screen_tag, screen_anchor, screen_tile_w, screen_tex_w;
    int tagged_anchor, anchor;
    uint32_t bg2d_packet;
    int local_target, local_target_x, display_target, display_target_x;
    int local_layout, local_layout_x;
    void (*trace)(const char* line);
} WsStandIn;
extern WsStandIn ws_standin;

#ifdef __cplusplus
}
#endif
