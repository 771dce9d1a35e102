// The trace rings' entries in the machine's state list (diag_state.h), in the order the guest's
// run feeds them. What records the host process rather than the guest machine joins the host-side
// list: the crash handlers and the freeze watchdog, the host span ring (written from any host
// thread without a lock, so a reset could not clear it under a writer) and the present image ring
// (never cleared at all: its thumbnails are what the player saw, across resets).
#include "diag/diag_state.h"

#include "diag/audio_trace.h"
#include "diag/card_trace.h"
#include "diag/crash_trace.h"
#include "diag/debug_recorders.h"
#include "diag/debug_write_traces.h"
#include "diag/event_ring.h"
#include "diag/frame_trace.h"
#include "diag/freeze_heartbeat.h"
#include "diag/function_trace.h"
#include "diag/guest_cycle_profile.h"
#include "diag/guest_traces.h"
#include "diag/interp_report.h"
#include "diag/host_span_ring.h"
#include "diag/latency_ring.h"
#include "diag/present_image_ring.h"
#include "diag/segment_miss.h"
#include "exec/interp_hooks.h"
#include "machine/machine.h"

namespace {

const MachineStateEntry kEntries[] = {
    {"event_ring", event_ring_reset, event_ring_state_records},
    {"function_trace", fntrace_reset, fntrace_state_records},
    {"interp_report", psx_interp_report_reset, psx_interp_report_state_records},
    {"segment_miss", psx_segment_miss_machine_reset, psx_segment_miss_state_records},
    {"guest_traces", guest_traces_reset, guest_traces_state_records},
    {"guest_cycle_profile", guest_cycle_profile_reset, guest_cycle_profile_state_records},
    {"card_trace", card_trace_reset, card_trace_state_records},
    {"frame_trace", psx_frame_trace_reset, psx_frame_trace_state_records},
    {"latency_ring", latency_ring_reset, latency_ring_state_records},
    {"audio_trace", audio_trace_reset, audio_trace_state_records},
};

void keep_session(void) {}

const MachineStateEntry kHostEntries[] = {
    {"crash_trace", psx_crash_trace_soft_exit_unpolled, crash_trace_state_records},
    {"freeze_heartbeat", freeze_heartbeat_reset, freeze_heartbeat_state_records},
    {"host_span_ring", keep_session, host_span_state_records},
    {"present_image_ring", keep_session, present_image_ring_state_records},
    {"debug_recorders_session", keep_session, debug_recorders_session_records},
    {"debug_traces_session", keep_session, debug_traces_session_records},
};

}  // namespace

void diag_state_register(void) {
    for (const MachineStateEntry& e : kEntries) machine_state_register(&e);
    for (const MachineStateEntry& e : kHostEntries) machine_host_state_register(&e);
    interp_set_game_load_hook(psx_interp_game_load);
}
