/* PGXP entry points with no precision store behind them yet: the GTE calls them at the places
 * where precise positions will be pushed and queried, and every query reports "nothing". It
 * also keeps the projective render scope the GTE and the GPU consult. */
#include "cop/pgxp.h"

#include "core/psx_cycles.h"  // g_psx_render_pass_active

namespace {
struct PgxpState {
    int render_scope = 0;
};
PgxpState s;
int s_render_projective_allowed = 0;  // setting, not state
}  // namespace

extern "C" {

void pgxp_gte_reg_written(uint32_t, uint32_t) {}
void pgxp_store_gte_reg(uint32_t, uint32_t) {}
void pgxp_gte_op_end(uint32_t) {}
int pgxp_gte_nclip_precise(uint32_t, uint32_t, uint32_t, int64_t*) { return 0; }
int pgxp_culling(void) { return 0; }
void pgxp_note_nclip(int, int) {}
int pgxp_get_gte_sxy_checked(int, uint32_t, int, int32_t*, int32_t*) { return 0; }
int pgxp_get_gte_projection(int, uint32_t, float*) { return 0; }
void pgxp_gte_push_sxy(int32_t, int32_t, uint32_t, uint32_t) {}
int pgxp_preserve_projection(void) { return 0; }
int pgxp_active(void) { return 0; }
int pgxp_project_precise(int64_t, int64_t, int64_t, int, int32_t, int32_t, uint32_t, uint32_t,
                         int32_t, int32_t, int64_t, int64_t, int32_t*, float*) {
    return 0;
}
int pgxp_ppp_accept(int32_t, int32_t, uint32_t) { return 0; }
void pgxp_gte_mark_unclamped(int32_t) {}
int pgxp_projection_tracking(void) { return 0; }
void pgxp_gte_set_projection(const float*) {}
int pgxp_position_fallback(void) { return 0; }


void pgxp_set_enabled(int) {}
int pgxp_precise_nclip_culling_enabled(void) { return 0; }

void pgxp_render_projective_allow(int on) { s_render_projective_allowed = on != 0; }
int pgxp_render_scope_begin(void) {
    if (s_render_projective_allowed && !s.render_scope) s.render_scope = 1;
    return 1;
}
void pgxp_render_scope_end(void) { s.render_scope = 0; }
int pgxp_render_projective_enabled(void) {
    return s_render_projective_allowed && s.render_scope && g_psx_render_pass_active;
}
void pgxp_reset(void) { s = PgxpState{}; }

}
