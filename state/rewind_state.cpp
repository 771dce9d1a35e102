// Rewind's entry in the machine's state list (rewind_state.h).
#include "state/rewind_state.h"

#include "machine/machine.h"
#include "state/rewind.h"

void rewind_state_register(void) {
    static const MachineStateEntry kEntry = {"rewind", psx_rewind_machine_reset, psx_rewind_state_records};
    machine_state_register(&kEntry);
}
