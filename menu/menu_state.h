// The in-game menu's modules in the host-side state list (machine_host_state_entries): each
// module's records and the reset that makes what its frames left fresh (the attached window and
// the player's settings kept), and the menu's registration, which the host's runs.
#pragma once
#include <stddef.h>

#include "core/state_record.h"

const PsxStateRecord* psx_menu_provider_state_records(size_t* count);
void psx_menu_provider_state_reset(void);
const PsxStateRecord* player_settings_state_records(size_t* count);
void player_settings_state_reset(void);
const PsxStateRecord* savestate_menu_state_records(size_t* count);
void savestate_menu_state_reset(void);

// Idempotent: registering again replaces the entries.
void menu_state_register(void);
