// Internal to render_gl/: each file's records for the renderer's entry in the host-side list
// (gl_state.cpp), and the resets of the files holding records a reset must make fresh.
#pragma once
#include <vector>

#include "core/state_record.h"

// Joins the renderer's scattered state into one list and one reset. A records function appends to
// the vector it is handed; gl_state_records() calls them while building its static list on first
// use and returns that same list afterwards, so later additions would not show. The resets run on
// each gl_state_reset(). A new declaration here has no effect until gl_state.cpp calls it too.
void gl_depth_state_records(std::vector<PsxStateRecord>* out);
void gl_depth_handoff_state_records(std::vector<PsxStateRecord>* out);
void gl_depth_handoff_state_reset(void);
void gl_dynres_state_records(std::vector<PsxStateRecord>* out);
void gl_dynres_state_reset(void);
void gl_fg_reproject_state_records(std::vector<PsxStateRecord>* out);
void gl_fg_reproject_state_reset(void);
void gl_hiwin_state_records(std::vector<PsxStateRecord>* out);
void gl_interp_state_records(std::vector<PsxStateRecord>* out);
void gl_pass_state_records(std::vector<PsxStateRecord>* out);
void gl_pass_state_reset(void);
void gl_pass_gen_state_records(std::vector<PsxStateRecord>* out);
void gl_perf_state_records(std::vector<PsxStateRecord>* out);
void gl_post_state_records(std::vector<PsxStateRecord>* out);
void gl_post_state_reset(void);
void gl_present_state_records(std::vector<PsxStateRecord>* out);
void gl_present_state_reset(void);
void gl_present_settings_state_records(std::vector<PsxStateRecord>* out);
void gl_present_settings_state_reset(void);
void gl_present_thumb_state_records(std::vector<PsxStateRecord>* out);
void gl_present_xr_state_records(std::vector<PsxStateRecord>* out);
void gl_present_xr_state_reset(void);
void gl_prims_state_records(std::vector<PsxStateRecord>* out);
void gl_prims_state_reset(void);
void gl_rec_state_records(std::vector<PsxStateRecord>* out);
void gl_rec_state_reset(void);
void gl_ring_state_records(std::vector<PsxStateRecord>* out);
void gl_screenshot_state_records(std::vector<PsxStateRecord>* out);
void gl_screenshot_state_reset(void);
void gl_seam_state_records(std::vector<PsxStateRecord>* out);
void gl_seam_state_reset(void);
void gl_texbank_state_records(std::vector<PsxStateRecord>* out);
void gl_texbank_state_reset(void);
// The frame cost totals among these are read as differences from marks kept elsewhere. Zeroing
// them would put the totals below those marks, so no reset is paired with this one.
void gl_thread_state_records(std::vector<PsxStateRecord>* out);
void gl_thread_present_state_records(std::vector<PsxStateRecord>* out);
void gl_vram_state_records(std::vector<PsxStateRecord>* out);
void gl_vram_state_reset(void);
void gl_wide_state_records(std::vector<PsxStateRecord>* out);
void gl_wide_state_reset(void);
void gl_xr_copy_state_records(std::vector<PsxStateRecord>* out);
void gl_xr_dump_state_records(std::vector<PsxStateRecord>* out);
void gl_xr_layer_state_records(std::vector<PsxStateRecord>* out);
void gl_renderer_state_records(std::vector<PsxStateRecord>* out);
// Called last in gl_state_reset(), after the resets of the other parts.
void gl_renderer_state_reset(void);
