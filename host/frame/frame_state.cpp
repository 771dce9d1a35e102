// The host frame's entries in the host-side state list (frame_state.h), in the order a frame
// meets them.
#include "host/frame/frame_state.h"

#include "host/frame/frame_report.h"
#include "host/frame/frame_timed_exit.h"
#include "host/frame/readiness_receipt.h"
#include "host/frame/runtime_perf.h"
#include "machine/machine.h"

namespace {

// The hook table is wiring that has to survive a reset, yet its entry needs a reset function, so
// this one does nothing.
void keep_settings(void) {}

// Each row ties a module's name to its reset and its records. A module that gains state to clear
// does so in its own reset, not here.
const MachineStateEntry kEntries[] = {
    {"host_frame", host_frame_state_reset, host_frame_state_records},
    {"frame_hooks", keep_settings, host_frame_hooks_state_records},
    {"host_pause", host_pause_state_reset, host_pause_state_records},
    {"fast_forward", fast_forward_state_reset, fast_forward_state_records},
    {"frame_report", host_frame_report_reset, host_frame_report_state_records},
    {"frame_timed_exit", host_frame_timed_exit_reset, host_frame_timed_exit_state_records},
    {"runtime_perf", runtime_perf_reset, runtime_perf_state_records},
    {"smooth_motion_notice", host_frame_smooth_motion_notice_reset, host_frame_smooth_motion_notice_state_records},
    {"readiness_receipt", openxr_ready_report_reset, host_frame_readiness_receipt_state_records},
    {"mod_host_hooks", host_frame_mod_host_hooks_state_reset, host_frame_mod_host_hooks_state_records},
};

}  // namespace

// The entries are passed by address; the table is static, so those addresses hold for the whole
// run.
void host_frame_state_register(void) {
    for (const MachineStateEntry& e : kEntries) machine_host_state_register(&e);
}
