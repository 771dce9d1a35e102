// Widescreen layer attachment and the least form of its site rules (widescreen.h).
#include "enhance/widescreen.h"

#include "enhance/widescreen_census.h"
#include "enhance/widescreen_sites.h"
#include "enhance/widescreen_steps.h"
#include "gpu/gpu_hooks.h"

void enhance_widescreen_attach(void) {
    gpu_gp0_attach(ws_census_observe);
    ws_sites_attach();
    ws_steps_attach();
}
void enhance_widescreen_detach(void) {
    gpu_gp0_detach(ws_census_observe);
    ws_steps_detach();
}
void refresh_widescreen_projection(void) {}

int g_psx_ws_sites_live = 0;
int psx_ws_x_margin(void) { return 0; }
int psx_ws_activation_margin(void) { return 0; }
int psx_ws_auto_cull_on(void) { return 0; }
int psx_ws_is_cull_branch_keep_site(uint32_t) { return 0; }
int psx_ws_masked_reject_site(uint32_t, uint32_t, uint32_t, int taken) { return taken; }
int psx_ws_nclip_branch(uint32_t, uint32_t, uint32_t, int taken) { return taken; }
int psx_ws_is_cull_bgez_site(uint32_t) { return 0; }
int psx_ws_cull_bgez(uint32_t rs) { return int32_t(rs) >= 0; }
int psx_ws_is_cull_bltz_site(uint32_t) { return 0; }
int psx_ws_cull_bltz(uint32_t rs) { return int32_t(rs) < 0; }
int psx_ws_is_screen_x_site(uint32_t) { return 0; }
int psx_ws_cull_bltz_hi(uint32_t rs) { return int32_t(rs) < 0; }
int psx_ws_func_has_screen_cull(const uint32_t*, int) { return 0; }
int psx_ws_cull_bltz_at(const uint32_t*, int, int) { return 0; }
int psx_ws_is_signed_x_bound_site(uint32_t) { return 0; }
int32_t psx_ws_screen_x_bound(int32_t imm) { return imm; }
int32_t psx_ws_player_x_bound(uint32_t value) { return int32_t(value); }
uint32_t psx_ws_cull_lui_hi(uint32_t imm) { return imm << 16; }
int psx_ws_is_cull_negsub_site(uint32_t) { return 0; }
int psx_ws_angle_site(uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
int psx_ws_is_cull_bias_site(uint32_t) { return 0; }
int psx_ws_is_lower_cull_bias_site(uint32_t) { return 0; }
int psx_ws_aspect_cone_site(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
int psx_ws_cull_keep_site(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
int psx_ws_cull_scale_site(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
int psx_ws_cull_packed_x_site(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
int psx_ws_is_depth_site(uint32_t) { return 0; }
int32_t psx_ws_depth_bound(int32_t imm) { return imm; }
int psx_ws_is_lower_slti_site(uint32_t) { return 0; }
int psx_ws_cull_slti_lower(uint32_t rs, uint32_t imm) { return int32_t(rs) < int32_t(int16_t(imm)); }
int psx_ws_is_slti_site(uint32_t) { return 0; }
int psx_ws_cull_slti(uint32_t rs, uint32_t imm) { return int32_t(rs) < int32_t(int16_t(imm)); }
int psx_ws_is_cull_w_imm(uint32_t) { return 0; }
int psx_ws_is_vxrange_site(uint32_t) { return 0; }
int psx_ws_cull_vxrange(uint32_t rs, uint32_t imm) { return rs < uint32_t(int32_t(int16_t(imm))); }
int psx_ws_is_range_site(uint32_t) { return 0; }
int psx_ws_cull_sltiu(uint32_t rs, uint32_t imm) { return rs < uint32_t(int32_t(int16_t(imm))); }
int psx_ws_cull_sltu_band(uint32_t rs, uint32_t rt) { return rs < rt; }
int g_psx_ws_sxy_cull_n = 0;
int psx_ws_sxy_cull_vertex_reg(uint32_t, uint32_t, uint32_t (*)(uint32_t)) { return -1; }
uint32_t psx_ws_cull_sxy_and(uint32_t other, uint32_t vertex) { return other & vertex; }
int psx_ws_is_local_viewport_site(uint32_t) { return 0; }
uint32_t psx_ws_local_viewport_width(uint32_t value) { return value; }
int psx_ws_is_plane_site(uint32_t) { return 0; }
uint32_t psx_ws_plane_nx(uint32_t value) { return value; }
int psx_ws_is_xclip_load_site(uint32_t) { return 0; }
uint32_t psx_ws_xclip_bound(uint32_t value) { return value; }
int psx_ws_is_clip_edge_load_site(uint32_t) { return 0; }
uint32_t psx_ws_clip_edge_width(void) { return 0; }
uint32_t psx_ws_clip_edge_x(uint32_t value, uint32_t) { return value; }
int psx_ws_is_backdrop_site(uint32_t) { return 0; }
int32_t psx_ws_backdrop_x(int32_t value) { return value; }
int psx_ws_backdrop_preload(void) { return 0; }
int32_t psx_ws_backdrop_value(int32_t source, int, int16_t) { return source; }
void psx_ws_backdrop_ring_note(uint32_t, int, int16_t, uint32_t, uint32_t, int16_t, int16_t, uint32_t, uint32_t,
                               uint32_t) {}
