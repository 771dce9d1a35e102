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
extern uint32_t g_bg2d_host_size;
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
int ws_local_viewport_draw_target(void);
int ws_display_viewport_draw_target(void);
int ws_local_viewport_divider(int x0, int y0, int x1, int y1);
int ws_local_viewport_layout(void);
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

#ifdef __cplusplus
}
#endif
