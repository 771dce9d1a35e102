// The trace rings' entries in the machine's state list (diag_state.h), in the order the guest's
// run feeds them. Two rings stay out of it: the host span ring is written from any host thread
// without a lock, so a reset could not clear it under a writer, and the present image ring is
// never cleared at all (its thumbnails are what the player saw, across resets); both record the
// host, not the guest machine.
#include "diag/diag_state.h"

#include "diag/card_trace.h"
#include "diag/event_ring.h"
#include "diag/frame_trace.h"
#include "diag/function_trace.h"
#include "diag/guest_cycle_profile.h"
#include "diag/guest_traces.h"
#include "diag/latency_ring.h"
#include "diag/segment_miss.h"
#include "machine/machine.h"

namespace {

const MachineStateEntry kEntries[] = {
    {"event_ring", event_ring_reset, event_ring_state_records},
    {"function_trace", fntrace_reset, fntrace_state_records},
    {"segment_miss", psx_segment_miss_machine_reset, psx_segment_miss_state_records},
    {"guest_traces", guest_traces_reset, guest_traces_state_records},
    {"guest_cycle_profile", guest_cycle_profile_reset, guest_cycle_profile_state_records},
    {"card_trace", card_trace_reset, card_trace_state_records},
    {"frame_trace", psx_frame_trace_reset, psx_frame_trace_state_records},
    {"latency_ring", latency_ring_reset, latency_ring_state_records},
};

}  // namespace

void diag_state_register(void) {
    for (const MachineStateEntry& e : kEntries) machine_state_register(&e);
}
