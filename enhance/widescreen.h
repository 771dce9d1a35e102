// Widescreen layer: its parts attach to the GPU's, GTE's and interpreter's hook points at start-up.
// Built: mode and configuration (widescreen_mode.h), the cull site tables (widescreen_tables.h)
// and their value hooks, angle widening, the aspect cone (widescreen_aspect_cone.h), native-wide
// geometry, views and HUD shift (widescreen_native_view.h), the 4:3 decision, the GP0 census,
// primitive tags and roles (widescreen_tags.h), the auto-UI (widescreen_auto_ui.h), backdrops
// (widescreen_backdrop_phase.h, widescreen_backdrop_edges.h), scrolling 2D layers
// (widescreen_bg2d.h), local viewports (widescreen_split.h), the native-wide backface tables
// (widescreen_nclip.h) and the interpreter's site hooks.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Attaches every built widescreen part; called once by start-up (or a test fixture), idempotent.
void enhance_widescreen_attach(void);
void enhance_widescreen_detach(void);
// The host frame's refresh: engaged once the game's own code runs; num:den the display aspect.
void refresh_widescreen_projection(int engaged, int num, int den);

int psx_ws_x_margin(void);
int psx_ws_activation_margin(void);
int psx_ws_auto_cull_on(void);
int psx_ws_is_cull_branch_keep_site(uint32_t pc);
int psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t rs, int taken);
int psx_ws_nclip_branch(uint32_t pc, uint32_t word, uint32_t rs, int taken);
int psx_ws_is_cull_bgez_site(uint32_t pc);
int psx_ws_cull_bgez(uint32_t rs);
int psx_ws_is_cull_bltz_site(uint32_t pc);
int psx_ws_cull_bltz(uint32_t rs);
int psx_ws_is_screen_x_site(uint32_t pc);
int psx_ws_cull_bltz_hi(uint32_t rs);
int psx_ws_func_has_screen_cull(const uint32_t* window, int count);
int psx_ws_cull_bltz_at(const uint32_t* window, int count, int index);
int psx_ws_is_signed_x_bound_site(uint32_t pc);
int32_t psx_ws_screen_x_bound(int32_t imm);
int32_t psx_ws_player_x_bound(uint32_t value);
uint32_t psx_ws_cull_lui_hi(uint32_t imm);
int psx_ws_is_cull_negsub_site(uint32_t pc);
int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t* out);
int psx_ws_is_cull_bias_site(uint32_t pc);
int psx_ws_is_lower_cull_bias_site(uint32_t pc);
/* "Out" hooks: given the operands and the instruction's own result, nonzero when they replaced it. */
int psx_ws_aspect_cone_site(uint32_t pc, uint32_t word, uint32_t a, uint32_t b, uint32_t* out);
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t a, uint32_t b, uint32_t* out);
int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t a, uint32_t b, uint32_t* out);
int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t a, uint32_t b, uint32_t* out);
int psx_ws_is_depth_site(uint32_t pc);
int32_t psx_ws_depth_bound(int32_t imm);
int psx_ws_is_lower_slti_site(uint32_t pc);
int psx_ws_cull_slti_lower(uint32_t rs, uint32_t imm);
int psx_ws_is_slti_site(uint32_t pc);
int psx_ws_cull_slti(uint32_t rs, uint32_t imm);
int psx_ws_is_cull_w_imm(uint32_t imm);
int psx_ws_is_vxrange_site(uint32_t pc);
int psx_ws_cull_vxrange(uint32_t rs, uint32_t imm);
int psx_ws_is_range_site(uint32_t pc);
int psx_ws_cull_sltiu(uint32_t rs, uint32_t imm);
int psx_ws_cull_sltu_band(uint32_t rs, uint32_t rt);
/* Register holding the screen XY an AND site folds, or 0; read_word reads the guest word at a
 * physical address (the site must be whole in memory). */
int psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, uint32_t (*read_word)(uint32_t addr));
uint32_t psx_ws_cull_sxy_and(uint32_t mask, uint32_t xy);
int psx_ws_is_local_viewport_site(uint32_t pc);
uint32_t psx_ws_local_viewport_width(uint32_t value);
int psx_ws_is_plane_site(uint32_t pc);
uint32_t psx_ws_plane_nx(uint32_t value);
int psx_ws_is_xclip_load_site(uint32_t pc);
uint32_t psx_ws_xclip_bound(uint32_t value);
int psx_ws_is_clip_edge_load_site(uint32_t pc);
uint32_t psx_ws_clip_edge_width(void);
uint32_t psx_ws_clip_edge_x(uint32_t value, uint32_t width);
int psx_ws_is_backdrop_site(uint32_t pc);
int32_t psx_ws_backdrop_x(int32_t value);
int psx_ws_backdrop_preload(void);
int32_t psx_ws_backdrop_value(int32_t source, int kind2, int16_t magnitude);
void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int16_t magnitude, uint32_t source, uint32_t result,
                               int16_t r23_lo, int16_t camera_hi, uint32_t byte, uint32_t r20, uint32_t r16);

#ifdef __cplusplus
}
#endif
