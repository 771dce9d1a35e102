// The in-game menu's entries in the host-side state list (menu_state.h): the settings it edits,
// then the menu and the save-state panel it draws.
#include "menu/menu_state.h"

#include "machine/machine.h"

void menu_state_register(void) {
    static const MachineStateEntry kEntries[] = {
        {"player_settings", player_settings_state_reset, player_settings_state_records},
        {"psx_menu", psx_menu_provider_state_reset, psx_menu_provider_state_records},
        {"savestate_menu", savestate_menu_state_reset, savestate_menu_state_records},
    };
    for (const MachineStateEntry& e : kEntries) machine_host_state_register(&e);
}
