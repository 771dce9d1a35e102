// The widescreen and HUD calls plug-ins make: plain forwards to the widescreen layer with its own
// arguments and results, so a plug-in tags packets and reads margins without knowing that layer.
// Packets are guest addresses of the node word before a GPU command. Emulation thread only.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int psx_mod_widescreen_x_margin(void);
int psx_mod_widescreen_view_x_margin(void);
void psx_mod_set_widescreen_view_anchor(int flag, int anchor);
void psx_mod_tag_hud_primitive(uint32_t packet, int value);
void psx_mod_anchor_hud_primitive(uint32_t packet, int edge);
void psx_mod_anchor_hud_primitive_projected(uint32_t packet, int edge);
void psx_mod_tag_world_primitive(uint32_t packet, int flag);
void psx_mod_tag_screen_mask_quad(uint32_t packet);
void psx_mod_tag_radial_screen_mask_quad(uint32_t packet, float value);
void psx_mod_tag_feedback_rect(uint32_t packet);
int psx_mod_set_gte_sxy_tracking(int on);
int psx_mod_gte_sxy_recent(int x, int y);
int psx_mod_set_adaptive_backdrop_preload(int mode);
// The frame shows the 3D world (non-zero keeps native-wide); null removes it.
void psx_mod_set_world_scene_predicate(int (*fn)(void));
// The retained scene kind (0, 1, 2) that holds the 4:3 decision; see widescreen_mode.h.
void psx_mod_set_retained_scene_predicate(int (*fn)(void));
// Accepted for plug-ins written against renderers that clip near geometry themselves; this
// build's native-wide path draws without a near-clip plane, so it has nothing to change.
void psx_mod_set_native_wide_near_clip(void);

#ifdef __cplusplus
}
#endif
