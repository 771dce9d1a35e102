// The disc part's entries in the host-side state list (disc_state.h): start-up's choices first.
#include "host/disc/disc_state.h"

#include "machine/machine.h"

namespace {

// Collects the state tables of the disc part's modules and hands them to the machine's host-side
// state list. The empty reset leaves start-up's choices in place; the tray alone has a reset that
// changes anything.
void keep_settings(void) {}

const MachineStateEntry kEntries[] = {
    {"regional_build", keep_settings, disc_regional_build_state_records},
    {"bios_select", keep_settings, disc_bios_select_state_records},
    {"disc_select", keep_settings, disc_select_state_records},
    {"disc_roster", keep_settings, disc_roster_state_records},
    {"program_set_lock", keep_settings, disc_program_set_lock_state_records},
    {"start_refusal", keep_settings, disc_start_refusal_state_records},
    {"required_disc", keep_settings, disc_required_state_records},
    {"disc_tray", disc_tray_state_reset, disc_tray_state_records},
};

}  // namespace

// Entries go by address, from a table that lasts as long as the process.
void disc_state_register(void) {
    for (const MachineStateEntry& e : kEntries) machine_host_state_register(&e);
}
