// Rewind's and the interrupt hand-off's entries in the machine's state list (rewind_state.h).
#include "state/rewind_state.h"

#include "machine/machine.h"
#include "state/rewind.h"
#include "state/source_cpu_boundary.h"

void rewind_state_register(void) {
    static const MachineStateEntry kEntry = {"rewind", psx_rewind_machine_reset, psx_rewind_state_records};
    machine_state_register(&kEntry);
    static const MachineStateEntry kHandoff = {"source_handoff", source_handoff_state_reset,
                                               source_handoff_state_records};
    machine_state_register(&kHandoff);
}
