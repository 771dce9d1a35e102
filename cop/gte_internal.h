/* Private seams between the GTE's files: the command arithmetic (gte.cpp), the projection
 * controls and render pose (gte_projection.cpp) and the NCLIP notes (gte_nclip.cpp). */
#pragma once
#include <stdint.h>

#include "cop/gte.h"

namespace Ambertide::GTE {

/* Replay sandbox and speculative scopes of the precision timeline (gte_precision.cpp). */
bool gte_sandbox_active();
bool gte_speculative_active();
// After each projected vertex: its full-precision screen position and, while frame-generation
// notes are on, its camera-space source.
void gte_geom_note(uint32_t sxy, int64_t X, int64_t Y);
bool gte_fg_notes_on();
uint32_t gte_caller_ra();
void gte_fg_note(uint32_t sxy, uint32_t caller, const int16_t* vertex, const int64_t cam[3], uint32_t h);

struct GteWsFactor {
    int64_t num = 1, den = 1;
    bool wide = false;
};

/* Widescreen / dome factor for one projected vertex with the new SZ3. */
GteWsFactor gte_ws_select_factor(uint32_t sz3);
/* Dome probe and post-effect publication after the factor of one vertex is chosen. */
void gte_ws_after_projection(uint32_t sz3, int32_t h, int32_t ofx, int32_t ofy);

/* Render pose seam for the perspective step. */
bool gte_pose_rotate_active();
bool gte_pose_view_active();  // view offset added to TR (no rotation, no float mode)
bool gte_pose_float_mode();
bool gte_pose_projection_enabled();
void gte_pose_view(int64_t out[3]);
void gte_pose_transform(int64_t S[3]);
/* Pose projection: fills X and Y (16.16 before saturation). */
void gte_pose_project(const GTEState* s, const int64_t S[3], uint32_t sz3, uint32_t h_eff,
                      uint32_t command, int64_t* X, int64_t* Y);
void gte_pose_projection_record(const GTEState* s, const int64_t S[3], uint32_t h_eff, uint32_t command);

/* NCLIP note hooks. */
void gte_nclip_clear_zero_safe();
/* The timeline's generation step as far as the NCLIP notes go. */
void gte_nclip_invalidate_notes();
void gte_nclip_note(GTEState* s, int32_t* h);

}  // namespace Ambertide::GTE
