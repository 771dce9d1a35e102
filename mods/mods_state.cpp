// The mod runtime's entry in the machine's state list (mods_state.h).
#include "mods/mods_state.h"

#include "machine/machine.h"
#include "mods/mod_runtime.h"

void mods_state_register(void) {
    static const MachineStateEntry kEntry = {"mod_runtime", mod_runtime_machine_reset, mod_runtime_state_records};
    machine_state_register(&kEntry);
}
