// The launcher's entries in the host-side state list (launcher_state.h), bottom part first.
#include "launcher/entry/launcher_state.h"

#include "launcher/model/model_state.h"
#include "launcher/services/services_state.h"
#include "launcher/shell/shell_state.h"
#include "launcher/pages/pages_state.h"
#include "machine/machine.h"

namespace {

// Puts the launcher's modules on the host-side state list under fixed names. A constant table
// pairs each name with a reset function and a records function, and launcher_state_register passes
// the address of each row on. The empty function fills the reset column wherever a module's state
// has to outlive a reset: calling it changes nothing, so such a row still has something to call.
void keep_settings(void) {}

// Each row reads name, reset, records. Only launcher_pads and emoji bring a reset of their own; a
// new module whose state should start afresh needs one too, since keep_settings would leave its
// old values in place. Rows are registered from top to bottom.
const MachineStateEntry kEntries[] = {
    {"launcher_pads", launcher_pads_state_reset, launcher_pads_state_records},
    {"codegen_host", keep_settings, codegen_host_state_records},
    {"codegen_setup", keep_settings, codegen_setup_state_records},
    {"codegen_toolchain", keep_settings, codegen_toolchain_state_records},
    {"launcher_debug", keep_settings, launcher_debug_state_records},
    {"launcher_launch", keep_settings, launcher_launch_state_records},
    {"launcher_platform", keep_settings, launcher_platform_state_records},
    {"launcher_prepare", keep_settings, launcher_prepare_state_records},
    {"launcher_bindings", keep_settings, launcher_bindings_state_records},
    {"launcher_keybinds", keep_settings, launcher_keybinds_state_records},
    {"launcher_pad_binds", keep_settings, launcher_pad_binds_state_records},
    {"launcher_psx_binds", keep_settings, launcher_psx_binds_state_records},
    {"psx_start_from", keep_settings, psx_start_from_state_records},
    {"emoji", emoji_state_reset, emoji_state_records},
    {"launcher_widgets", keep_settings, launcher_widgets_state_records},
    {"launcher_game_panel", keep_settings, launcher_game_panel_state_records},
    {"launcher_picker", keep_settings, launcher_picker_state_records},
    {"launcher_settings_view", keep_settings, launcher_settings_view_state_records},
    {"launcher_audio_settings", keep_settings, launcher_audio_settings_state_records},
    {"launcher_backend", keep_settings, launcher_backend_state_records},
    {"launcher_dashboard", keep_settings, launcher_dashboard_state_records},
    {"launcher_display_settings", keep_settings, launcher_display_settings_state_records},
    {"launcher_pad_nav", keep_settings, launcher_pad_nav_state_records},
    {"launcher_page_hooks", keep_settings, launcher_page_hooks_state_records},
    {"launcher_system_view", keep_settings, launcher_system_view_state_records},
    {"emoji_flags", keep_settings, emoji_flags_state_records},
    {"emoji_freetype", keep_settings, emoji_freetype_state_records},
    {"launcher_cartridge_cards", keep_settings, launcher_cartridge_cards_state_records},
    {"launcher_controller_dashboard", keep_settings, launcher_controller_dashboard_state_records},
    {"launcher_controller_view", keep_settings, launcher_controller_view_state_records},
    {"launcher_lobby_mods", keep_settings, launcher_lobby_mods_state_records},
    {"launcher_lobby_room", keep_settings, launcher_lobby_room_state_records},
    {"launcher_lobby_seats", keep_settings, launcher_lobby_seats_state_records},
    {"launcher_netplay_dialogs", keep_settings, launcher_netplay_dialogs_state_records},
    {"launcher_netplay_shell", keep_settings, launcher_netplay_shell_state_records},
    {"launcher_play", keep_settings, launcher_play_state_records},
    {"launcher_saves_panel", keep_settings, launcher_saves_panel_state_records},
    {"vantor_moderation", keep_settings, vantor_moderation_state_records},
};

}  // namespace

void launcher_state_register(void) {
    // The loop variable has to be a reference, so that &e is the address of the row in kEntries,
    // which has static storage and lasts until the program ends. With a copy it would be the
    // address of a local that is gone after each pass.
    for (const MachineStateEntry& e : kEntries) machine_host_state_register(&e);
}
