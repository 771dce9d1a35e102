// Registration of the debug recorders' state (see the header).
#include "diag/debug_server_state.h"

#include "diag/debug_input.h"
#include "diag/debug_recorders.h"
#include "diag/debug_write_traces.h"
#include "machine/machine.h"

void debug_server_state_register(void) {
    static const MachineStateEntry kEntry = {"debug_recorders", debug_recorders_reset, debug_recorders_state_records};
    machine_state_register(&kEntry);
    // The overrides outlive a machine reset (they hold until cleared): their reset is left out.
    static const MachineStateEntry kInput = {"debug_input", [] {}, debug_input_state_records};
    machine_state_register(&kInput);
    static const MachineStateEntry kRoute = {"debug_route", [] {}, debug_route_state_records};
    machine_state_register(&kRoute);
    static const MachineStateEntry kTraces = {"debug_traces", debug_traces_reset, debug_traces_state_records};
    machine_state_register(&kTraces);
}
