// The mod runtime's entry in the machine's state list (mods_state.h).
#include "mods/mods_state.h"

#include "machine/machine.h"
#include "mods/host_enhancements.h"
#include "mods/mod_controller_hooks.h"
#include "mods/mod_plugins.h"
#include "mods/mod_runtime.h"

namespace {
// Registers four entries, each a name with a reset and a records function, in the machine's state
// list; two of them use this empty reset, so a machine reset changes nothing through them.
void keep_session_requests() {}
}  // namespace

void mods_state_register(void) {
    // Static storage keeps the entry pointers passed below valid after this function returns.
    static const MachineStateEntry kEntries[] = {
        {"mod_runtime", mod_runtime_machine_reset, mod_runtime_state_records},
        {"host_enhancements", keep_session_requests, psx_host_enh_state_records},
        {"mod_controller_hooks", keep_session_requests, mod_controller_hooks_state_records},
        {"mod_dispatch", mod_dispatch_machine_reset, mod_dispatch_state_records},
    };
    for (const MachineStateEntry& e : kEntries) machine_state_register(&e);
}
