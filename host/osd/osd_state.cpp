// The OSD part's entries in the host-side state list (osd_state.h).
#include "host/osd/osd_state.h"

#include "machine/machine.h"

void host_osd_state_register(void) {
    static const MachineStateEntry kEntries[] = {
        {"host_osd", host_osd_state_reset, host_osd_state_records},
        {"host_ui_slots", host_osd_ui_slots_state_reset, host_osd_ui_slots_state_records},
    };
    for (const MachineStateEntry& e : kEntries) machine_host_state_register(&e);
}
