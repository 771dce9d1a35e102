// The code-patch sites' switches, for the sites' own file and its tests; other folders use
// code_patch_sites.h.
#pragma once

// The draw-distance clamp asked for and whether it is armed now; immediate patches armed.
extern int g_psx_draw_distance_clamp;
extern int g_psx_draw_distance_clamp_live;
extern int g_psx_mod_immediate_live;
