// The launcher's netplay and lobby pages: the mode page (view 8), the online or LAN lobby list
// (view 3), the lobby room (view 7) with its footer, the netplay dialogs, the online identity
// card, and the functions they share with the controller pages. Every page talks to the host's
// netplay client (LauncherModel::net.netplay) and draws nothing without it. The shell calls
// these on the UI thread once per frame.
#pragma once
#include <stddef.h>

#include "launcher/model/launcher_netplay_client.h"

struct LauncherModel;
struct LauncherTheme;

// Views and dialogs (the shell's hooks).
void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme* t);
void draw_netplay(LauncherModel* m, const LauncherTheme* t);
void draw_lobby(LauncherModel* m, const LauncherTheme* t);
void draw_lobby_footer(LauncherModel* m, const LauncherTheme* t, float x, float y, float width);
void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme* t);
void draw_netplay_automatch_modal(LauncherModel* m, const LauncherTheme* t);
void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme* t);
void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme* t);
void draw_netplay_join_password_modal(LauncherModel* m, const LauncherTheme* t);
void draw_moderation_list_modal(LauncherModel* m, const LauncherTheme* t);
// Once per frame before the view: the lobby view takes over while the client reports a room,
// and the list view comes back when it ends.
void netplay_follow_room(LauncherModel* m);
// The view the shell's Back button returns to from `view`.
int netplay_back_view(int view);

void panel_identity_draw(LauncherModel* m, const LauncherTheme* t);

// Shared with the dialogs, the room and the controller pages.
const char* np_effective_name(const LauncherModel* m);
void np_connect_and_list(LauncherModel* m);
void np_refresh_host_ip(LauncherModel* m);
void np_ingest_last_error(LauncherModel* m, const VantorLauncherCNetplayCallbacks* np);
void np_try_launch(LauncherModel* m);
void np_join_selected(LauncherModel* m);
void np_push_blocks(LauncherModel* m);
int np_guess_local_seat(const LauncherModel* m);
bool np_mode_card(const LauncherTheme* t, const char* key, const char* title, const char* text, float width,
                  bool primary);
void np_player_menu(LauncherModel* m, const LauncherTheme* t, const char* account, const char* name,
                    const char* message_id);
void np_draw_country_flag(const LauncherTheme* t, const char* code);
void np_copyable_readonly_input(const char* id, const char* text, size_t capacity, const LauncherTheme* t,
                                float width = -1.0f);
int np_save_network_settings(LauncherModel* m);
void np_load_network_settings(LauncherModel* m);
void np_automatch_queue(LauncherModel* m, const char* id);
// The chat widget over one chat source.
struct ChatPanelIo {
    void* user;
    int (*send)(void* user, const char* text);
    int (*count)(void* user);
    int (*get)(void* user, int index, LobbyChatLine* line);
};
void draw_chat_panel(LauncherModel* m, const LauncherTheme* t, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_text, const char* hint, const char* failure_text,
                     char* input, size_t input_size, unsigned* last_id, unsigned char* refocus);

// The network settings file "saves/netplay/network settings" (relative to the working folder).
constexpr const char* kNetplaySettingsPath = "saves/netplay/network settings";
// Forgets the pages' statics (tests).
void netplay_pages_reset(void);
