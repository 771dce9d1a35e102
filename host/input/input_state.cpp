// The input part's entries in the host-side state list (input_state.h), the pad's path first.
#include "host/input/input_state.h"

#include "host/input/netplay_start_diag.h"
#include "machine/machine.h"

namespace {

// Stands in where a module's values must survive a host-state reset: its records are still listed,
// but nothing is cleared.
void keep_settings(void) {}

// Each row ties a name to the reset to run and the function that lists the module's records.
const MachineStateEntry kEntries[] = {
    {"pad_external", keep_settings, input_pad_external_state_records},
    {"psx_stick", psx_stick_state_reset, psx_stick_state_records},
    {"pad_rumble", input_pad_rumble_state_reset, input_pad_rumble_state_records},
    {"input_ini", keep_settings, input_ini_state_records},
    {"host_keymap", keep_settings, host_keymap_state_records},
    {"psx_keybinds", psx_keybinds_state_reset, psx_keybinds_state_records},
    {"player_devices", input_player_devices_state_reset, input_player_devices_state_records},
    {"pad_sampling", input_pad_sampling_state_reset, input_pad_sampling_state_records},
    {"local_mouse", keep_settings, local_mouse_state_records},
    {"input_route_host", input_route_host_state_reset, input_route_host_state_records},
    {"netplay_start_diag", psx_start_diag_reset, input_netplay_start_diag_state_records},
};

}  // namespace

void input_state_register(void) {
    // Registration gets the address of the table row itself, so the loop variable must stay a
    // reference; a copy would be gone after each pass.
    for (const MachineStateEntry& e : kEntries) machine_host_state_register(&e);
}
