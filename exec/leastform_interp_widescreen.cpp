// Least form of the widescreen site rules: widescreen off (see the header).
#include "exec/leastform_interp_widescreen.h"

// Answers the widescreen queries as for an unmodified picture: margins are zero and no address is
// a special site. The branch and bound helpers still compute the plain MIPS result, so a caller
// that uses them anyway gets the guest's own behaviour.
int g_psx_ws_sites_live = 0;
int psx_ws_x_margin(void) { return 0; }
int psx_ws_activation_margin(void) { return 0; }
int psx_ws_auto_cull_on(void) { return 0; }
int psx_ws_is_cull_branch_keep_site(uint32_t) { return 0; }
// Hands back the branch decision already made, so no rejected object is kept.
int psx_ws_masked_reject_site(uint32_t, uint32_t, uint32_t, int taken) { return taken; }
int psx_ws_nclip_branch(uint32_t, uint32_t, uint32_t, int taken) { return taken; }
int psx_ws_is_cull_bgez_site(uint32_t) { return 0; }
// The register is compared as signed: 0xFFFFFFFF is -1, so this gives 0 and the bltz form gives 1.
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
// The ordinary LUI result: 0x8001 becomes 0x80010000.
uint32_t psx_ws_cull_lui_hi(uint32_t imm) { return imm << 16; }
int psx_ws_is_cull_negsub_site(uint32_t) { return 0; }
// Zero means no replacement, and the output word is left unwritten, so it may be read only after a
// non-zero answer.
int psx_ws_angle_site(uint32_t, uint32_t, uint32_t, uint32_t*) { return 0; }
