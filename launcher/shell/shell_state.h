// The launcher shell's modules in the host-side state list (machine_host_state_entries): each
// module's records and the reset that makes what it learnt fresh (the window, its textures and
// the player's choices kept); the launcher's registration (launcher/entry/launcher_state.h) lists
// them.
#pragma once
#include <stddef.h>

#include "core/state_contents.h"

const PsxStateRecord* emoji_state_records(size_t* count);
void emoji_state_reset(void);
const PsxStateRecord* launcher_widgets_state_records(size_t* count);
const PsxStateRecord* launcher_game_panel_state_records(size_t* count);
const PsxStateRecord* launcher_picker_state_records(size_t* count);
const PsxStateRecord* launcher_settings_view_state_records(size_t* count);
const PsxStateRecord* launcher_audio_settings_state_records(size_t* count);
const PsxStateRecord* launcher_backend_state_records(size_t* count);
const PsxStateRecord* launcher_dashboard_state_records(size_t* count);
const PsxStateRecord* launcher_display_settings_state_records(size_t* count);
const PsxStateRecord* launcher_pad_nav_state_records(size_t* count);
const PsxStateRecord* launcher_page_hooks_state_records(size_t* count);
const PsxStateRecord* launcher_system_view_state_records(size_t* count);
const PsxStateRecord* emoji_flags_state_records(size_t* count);
const PsxStateRecord* emoji_freetype_state_records(size_t* count);
