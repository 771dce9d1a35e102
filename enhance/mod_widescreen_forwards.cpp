// Plug-in forwards into the widescreen layer (see mod_widescreen_forwards.h); they add nothing, so
// a plug-in's tag behaves exactly like one the built-in widescreen code writes.
#include "enhance/mod_widescreen_forwards.h"

#include "enhance/widescreen.h"
#include "enhance/widescreen_backdrop_edges.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_mode_internal.h"
#include "enhance/widescreen_native_view.h"
#include "enhance/widescreen_tags.h"

extern "C" {

// Nothing is cached in these forwards, so each call asks the widescreen layer afresh. This margin
// and the view margin below come from different functions there, so one must not be substituted
// for the other.
int psx_mod_widescreen_x_margin(void) { return psx_ws_x_margin(); }
int psx_mod_widescreen_view_x_margin(void) { return gpu_ws_configured_x_reveal(); }
void psx_mod_set_widescreen_view_anchor(int flag, int anchor) { gpu_ws_set_manual_view_anchor(flag, anchor); }
// This and the anchor call below reach two different functions with similar names; the first
// passes a value, the second an edge.
void psx_mod_tag_hud_primitive(uint32_t packet, int value) { gpu_ws_tag_hud_primitive(packet, value); }
void psx_mod_anchor_hud_primitive(uint32_t packet, int edge) { gpu_ws_tag_hud_prim(packet, edge); }
void psx_mod_anchor_hud_primitive_projected(uint32_t packet, int edge) { gpu_ws_tag_hud_prim_projected(packet, edge); }
void psx_mod_tag_world_primitive(uint32_t packet, int flag) { gpu_ws_tag_world_primitive(packet, flag); }
void psx_mod_tag_screen_mask_quad(uint32_t packet) { gpu_ws_tag_screen_mask_quad(packet); }
void psx_mod_tag_radial_screen_mask_quad(uint32_t packet, float value) {
    gpu_ws_tag_radial_screen_mask_quad(packet, value);
}
void psx_mod_tag_feedback_rect(uint32_t packet) { gpu_ws_tag_feedback_rect(packet); }
int psx_mod_set_gte_sxy_tracking(int on) { return gpu_ws_set_gte_sxy_tracking(on); }
int psx_mod_gte_sxy_recent(int x, int y) { return gpu_ws_gte_sxy_recent(x, y); }
int psx_mod_set_adaptive_backdrop_preload(int mode) { return gpu_ws_set_adaptive_backdrop_preload(mode); }
// Stores the pointer itself, so there is one predicate for all plug-ins and the last caller wins.
// The function must stay loaded for as long as it is set; a plug-in passes null before it goes
// away.
void psx_mod_set_world_scene_predicate(int (*fn)(void)) { s_ws_world_scene_predicate = fn; }
void psx_mod_set_native_wide_near_clip(void) {}

}  // extern "C"
