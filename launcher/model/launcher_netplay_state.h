// The launcher model's netplay block: what the host hands the netplay views (its client table,
// the local display sizes, the identity card) and the views' own state (status line, dialogs,
// the room, the match settings). Part of LauncherModel (`net`); zeroed at start-up, read and
// changed by the netplay and lobby pages on the UI thread only.
#pragma once
#include <stdint.h>

#include "launcher/model/launcher_netplay_client.h"

struct LauncherNetplayView {
    // From the host's game description.
    uint8_t netplay_offered;
    const VantorLauncherCNetplayCallbacks* netplay;
    const char* const* display_choices;
    int32_t display_choice_count, display_choice;
    uint8_t identity_offered;
    const char* identity_note;
    // Mode page and online view.
    int32_t browse_mode;  // 1 LAN / direct IP, 2 online
    uint8_t lobby_list_requested;
    char netplay_status[160];
    int32_t selected_lobby;
    char name_edit[64];
    uint8_t player_modal_open, player_name_asked;
    char player_name_error[128], lobby_name_error[128];
    uint8_t host_modal_open, join_password_open;
    char join_password[64];
    char lobby_url[256];
    char preferred_port[16];
    char host_ip[64], preferred_ip[64];
    NetplayHostAddress host_addresses[8];
    int32_t host_address_count;
    uint8_t lan_room;
    char lan_room_address[96];
    int32_t room_max_players;
    char netplay_disc_message[256];
    // Host dialog and match settings.
    uint8_t host_lan;
    char host_lobby_name[96];
    char host_password[64];
    int32_t host_max_players;
    uint8_t rollback_enabled, manual_input_delay, manual_input_prediction;
    int32_t input_delay, input_prediction;
    uint8_t automatch_open, match_found_shown;
    uint8_t report_open;
    char report_message_id[40], report_name[64];
    int32_t report_reason;
    char report_note[512], report_error[160];
    uint8_t moderation_list_open;
    // Room.
    uint8_t lobby_settings_open, lobby_mods_open;
    char public_ip[64];
    uint8_t public_ip_fetched;
    char relay_text[200];
    char lobby_chat_input[256];
    uint32_t lobby_chat_last_id;
    uint8_t lobby_chat_refocus;
    char server_chat_input[256];
    uint32_t server_chat_last_id;
    uint8_t server_chat_refocus;
    // The shell's netplay dialogs: Network Settings and Join Direct.
    uint8_t network_settings_open, join_direct_open;
    char direct_ip[64], direct_port[16], direct_password[64], direct_status[160];
};
