// The video part's modules in the host-side state list (machine_host_state_entries): each
// module's records and the reset that makes what it learnt fresh (its settings and the window
// kept), and the part's registration, which start-up and the test machines run.
#pragma once
#include <stddef.h>

#include "core/state_record.h"

const PsxStateRecord* video_display_look_state_records(size_t* count);
void video_display_look_state_reset(void);
const PsxStateRecord* video_dynres_host_state_records(size_t* count);
void video_dynres_host_state_reset(void);
const PsxStateRecord* video_fmv_hd_source_state_records(size_t* count);
void video_fmv_hd_source_state_reset(void);
const PsxStateRecord* frame_pacing_state_records(size_t* count);
void frame_pacing_state_reset(void);
const PsxStateRecord* video_live_state_records(size_t* count);
const PsxStateRecord* video_present_sdl_state_records(size_t* count);
void video_present_sdl_state_reset(void);
const PsxStateRecord* video_fov_state_records(size_t* count);
const PsxStateRecord* video_hooks_state_records(size_t* count);
const PsxStateRecord* video_startup_state_records(size_t* count);
const PsxStateRecord* video_window_icon_state_records(size_t* count);

// Idempotent: registering again replaces the entries.
void video_state_register(void);
