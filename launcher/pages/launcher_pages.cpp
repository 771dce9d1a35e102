// The pages' entries in the shell's page table (see the header).
#include "launcher/pages/launcher_pages.h"

#include "launcher/pages/launcher_assist.h"
#include "launcher/pages/launcher_capture.h"
#include "launcher/pages/launcher_cartridge_cards.h"
#include "launcher/pages/launcher_controller_view.h"
#include "launcher/pages/launcher_mod_resources.h"
#include "launcher/pages/launcher_mods_view.h"
#include "launcher/pages/launcher_netplay_pages.h"
#include "launcher/pages/launcher_netplay_shell.h"
#include "launcher/pages/launcher_play.h"
#include "launcher/pages/launcher_saves_panel.h"
#include "launcher/shell/launcher_page_hooks.h"

namespace {

// In the order they are drawn over the open view.
void draw_dialogs(LauncherModel* m, const LauncherTheme* t) {
    // These calls are made with the flags clear as well: np_begin_modal closes a popup once its
    // flag is off, so guarding a call with that flag would skip the closing. The network settings
    // and direct join dialogs work this way.
    draw_netplay_player_modal(m, t);
    draw_netplay_network_settings_modal(m, t);
    draw_netplay_host_modal(m, t);
    draw_netplay_join_password_modal(m, t);
    draw_netplay_join_direct_modal(m, t);
    draw_netplay_automatch_modal(m, t);
    draw_moderation_list_modal(m, t);
    draw_netplay_report_modal(m, t);
}

LauncherPageHooks page_table() {
    // Value initialisation leaves unset entries null, such as views 0, 1 and 6, which get no page
    // here.
    LauncherPageHooks h{};
    h.capture = try_capture;
    h.frame_begin = netplay_follow_room;
    // The index is the view number given to launcher_model_set_view, so an entry can't move
    // without changing the callers that use its number.
    h.view[2] = panel_controller_config_draw;
    h.view[3] = draw_netplay;
    h.view[4] = draw_mods_view;
    h.view[5] = draw_assist_tools;
    h.view[7] = draw_lobby;
    h.view[8] = draw_netplay_mode_page;
    h.view[9] = draw_netplay_sign_in_page;
    h.dialogs = draw_dialogs;
    h.name_button = draw_netplay_name_button;
    h.mods_offered = mods_view_available;
    h.assist_offered = assist_tools_offered;
    h.back_view = netplay_back_view;
    h.lobby_footer = draw_lobby_footer;
    h.online_footer = draw_netplay_footer_actions;
    h.netplay_entry = draw_netplay_footer_entry;
    h.play = launch_play_now;
    h.controller_card = panel_controller_draw;
    h.identity_card = panel_identity_draw;
    h.save_card = panel_save_draw;
    h.tpak_card = panel_tpak_draw;
    h.solar_card = panel_solar_draw;
    h.controller_config = panel_controller_config_draw;
    h.save_row = draw_save_row;
    h.msu1_offer = draw_msu1_patch_block;
    h.switch_feature = change_mod_feature;
    // The launch hooks share the preparation held in launcher_play.cpp: enter creates it, leave
    // deletes it, and the others act on it in between.
    h.launch_enter = launch_commit_enter;
    h.launch_busy = launch_commit_busy;
    h.launch_check = launch_commit_check;
    h.launch_hold_close = launch_commit_hold_close;
    h.launch_window = launch_commit_window;
    h.launch_frame_end = launch_commit_frame_end;
    h.launch_leave = launch_commit_leave;
    h.resume_close = launch_resume_close;
    return h;
}

}  // namespace

void launcher_pages_install(void) {
    // Static, because the shell is handed its address. The table is built on the first call, and
    // later calls pass the same one again.
    static const LauncherPageHooks kPages = page_table();
    launcher_page_hooks_set(&kPages);
}
