// Registration of the debug server's state and links (see the header).
#include "debug/debug_server_state.h"

#include "debug/debug_gpu.h"
#include "debug/debug_input.h"
#include "debug/debug_route.h"
#include "debug/debug_server.h"
#include "diag/debug_recorders.h"
#include "diag/debug_write_traces.h"
#include "machine/machine.h"

void debug_server_state_register(void) {
    // First, so the reset the registration may run already reaches the display ring.
    static const DebugServerLinks kLinks = {debug_display_ring_record, debug_display_ring_reset,
                                            debug_route_note_state_loaded, debug_server_get_tcp_stall_ms,
                                            debug_server_get_tcp_drops};
    debug_server_links_set(&kLinks);
    static const MachineStateEntry kEntry = {"debug_recorders", debug_recorders_reset, debug_recorders_state_records};
    machine_state_register(&kEntry);
    // The overrides outlive a machine reset (they hold until cleared): their reset is left out.
    static const MachineStateEntry kInput = {"debug_input", [] {}, debug_input_state_records};
    machine_state_register(&kInput);
    static const MachineStateEntry kRoute = {"debug_route", [] {}, debug_route_state_records};
    machine_state_register(&kRoute);
    static const MachineStateEntry kTraces = {"debug_traces", debug_traces_reset, debug_traces_state_records};
    machine_state_register(&kTraces);
    static const MachineStateEntry kDisplay = {"debug_display_ring", debug_display_ring_reset,
                                               debug_display_ring_state_records};
    machine_state_register(&kDisplay);
    static const MachineStateEntry kServer = {"debug_server", [] {}, debug_server_state_records};
    machine_host_state_register(&kServer);
}
