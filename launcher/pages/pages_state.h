// The launcher pages' modules in the host-side state list (machine_host_state_entries): what each
// page keeps between frames (dialogs, edit fields, notes), all the launcher window's; the
// launcher's registration (launcher/entry/launcher_state.h) lists them.
#pragma once
#include <stddef.h>

#include "core/state_contents.h"
const PsxStateRecord* launcher_cartridge_cards_state_records(size_t* count);
const PsxStateRecord* launcher_controller_dashboard_state_records(size_t* count);
const PsxStateRecord* launcher_controller_view_state_records(size_t* count);
const PsxStateRecord* launcher_lobby_mods_state_records(size_t* count);
const PsxStateRecord* launcher_lobby_room_state_records(size_t* count);
const PsxStateRecord* launcher_lobby_seats_state_records(size_t* count);
const PsxStateRecord* launcher_netplay_dialogs_state_records(size_t* count);
const PsxStateRecord* launcher_netplay_shell_state_records(size_t* count);
const PsxStateRecord* launcher_play_state_records(size_t* count);
const PsxStateRecord* launcher_saves_panel_state_records(size_t* count);
const PsxStateRecord* vantor_moderation_state_records(size_t* count);
