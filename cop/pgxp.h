/* PGXP: precise shadows of the GTE's screen positions and of guest memory words. This build
 * carries the entry points that the GTE and the execution engines call; each does nothing yet
 * and every query answers "no precise data", so all callers keep their integer paths. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void pgxp_gte_reg_written(uint32_t n, uint32_t value);
void pgxp_store_gte_reg(uint32_t address, uint32_t n);
void pgxp_gte_op_end(uint32_t op);
int pgxp_gte_nclip_precise(uint32_t sxy0, uint32_t sxy1, uint32_t sxy2, int64_t* area);
int pgxp_culling(void);
void pgxp_note_nclip(int changed, int applied);
int pgxp_get_gte_sxy_checked(int index, uint32_t sxy, int checked, int32_t* x, int32_t* y);
int pgxp_get_gte_projection(int index, uint32_t sxy, float* record);
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint32_t sz3, uint32_t sxy2);
int pgxp_preserve_projection(void);
int pgxp_active(void);
int pgxp_project_precise(int64_t s1, int64_t s2, int64_t s3, int shift, int32_t ir1, int32_t ir2,
                         uint32_t sz3, uint32_t h, int32_t ofx, int32_t ofy, int64_t num,
                         int64_t den, int32_t* out_x, float* out_record);
int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy2);
void pgxp_gte_mark_unclamped(int32_t z);
int pgxp_projection_tracking(void);
void pgxp_gte_set_projection(const float* record);
int pgxp_position_fallback(void);

// Switches the GPU's PGXP-need logic sets: tracking and precise NCLIP culling are not built, so
// turning tracking on does nothing and culling answers off.
void pgxp_set_enabled(int on);
int pgxp_precise_nclip_culling_enabled(void);

// Projective rendering: mods allow it, a render scope (one drawing pass) opens and closes it,
// and it is on only inside a scope while a render pass is active.
void pgxp_render_projective_allow(int on);
int pgxp_render_scope_begin(void);
void pgxp_render_scope_end(void);
int pgxp_render_projective_enabled(void);
// Closes the render scope; the mods' allowance is a setting and stays.
void pgxp_reset(void);

#ifdef __cplusplus
}
#endif
