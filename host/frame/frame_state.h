// The host frame's modules in the host-side state list (machine_host_state_entries): each
// module's records and the reset that makes what it learnt fresh (its settings kept), and the
// part's registration, which start-up and the test machines run.
#pragma once
#include <stddef.h>

#include "core/state_record.h"

const PsxStateRecord* fast_forward_state_records(size_t* count);
void fast_forward_state_reset(void);
const PsxStateRecord* host_frame_hooks_state_records(size_t* count);
const PsxStateRecord* host_frame_report_state_records(size_t* count);
const PsxStateRecord* host_frame_timed_exit_state_records(size_t* count);
const PsxStateRecord* host_frame_state_records(size_t* count);
void host_frame_state_reset(void);
const PsxStateRecord* host_pause_state_records(size_t* count);
void host_pause_state_reset(void);
const PsxStateRecord* host_frame_mod_host_hooks_state_records(size_t* count);
void host_frame_mod_host_hooks_state_reset(void);
const PsxStateRecord* host_frame_readiness_receipt_state_records(size_t* count);
const PsxStateRecord* runtime_perf_state_records(size_t* count);
const PsxStateRecord* host_frame_smooth_motion_notice_state_records(size_t* count);
void host_frame_smooth_motion_notice_reset(void);

// Idempotent: registering again replaces the entries.
void host_frame_state_register(void);
