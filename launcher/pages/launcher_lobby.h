// The lobby room's pieces shared between its files: the per-frame snapshot of the room, the seat
// tables, the files and mods agreement, and the automatic match settings of PLAY. UI thread.
#pragma once
#include <string>
#include <vector>

#include "launcher/model/launcher_mod_provider.h"
#include "launcher/model/launcher_netplay_client.h"

struct LauncherModel;
struct LauncherTheme;

struct LobbySnapshot {
    LobbyMember seats[8];
    bool occupied[8];
    LobbyMember spectators[4];
    bool spectator_occupied[4];
    int seat_count, spectator_count, spectator_base, seated;
    int waiting_count;
    char waiting[160];
    int files_count;
    char files[256];
    int local_missing_count;
    char local_missing[160];
    bool cannot_launch, is_host, two_console;
};

struct LobbySeatView {
    LobbyMember* members;
    bool* occupied;
    int count;
    int first_seat;
    bool spectator;
    const char* prefix;
};

struct LobbyMissingFile {
    std::string package_id, feature_id, package_name;
    VantorLauncherCModResource resource;
};

void np_lobby_snapshot(LauncherModel* m, const VantorLauncherCNetplayCallbacks* np, LobbySnapshot* out);
void draw_lobby_seat_row(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCNetplayCallbacks* np,
                         const LobbySeatView& view, int row, const LobbySeatView* views, int view_count,
                         bool local_host, float line_h);
// Swap state, decline timer, drag hint and the incoming swap request popup.
void draw_lobby_swap_state(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCNetplayCallbacks* np,
                           bool local_host, bool has_spectators, int spectator_base);
std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel* m, const VantorLauncherCNetplayCallbacks* np);
std::string lobby_files_labels(const LauncherModel* m, const char* files);
void draw_lobby_mod_files_popup(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCNetplayCallbacks* np,
                                bool local_host);
// The Lobby Mods popup; false when the room view stops drawing for this frame.
bool draw_lobby_mods_popup(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCNetplayCallbacks* np,
                           bool local_host);
void lobby_pick_game_rom(LauncherModel* m);
void draw_lobby_settings_popup(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCNetplayCallbacks* np,
                               bool local_host);
void draw_lobby_room_panel(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCNetplayCallbacks* np);
// The slot-1 card handed to set_local_memcard: 0 disabled, else its inspection flags or 1.
int lobby_local_card(const LauncherModel* m);
// The input delay PLAY chooses from the highest peer latency (rollback or delay-sync), and the
// prediction for a delay.
int lobby_auto_input_delay(int max_latency_ms, bool rollback);
int lobby_auto_prediction(int input_delay);
// True while a file picker is open (the lobby opens none of its popups then).
bool lobby_picker_open(void);
