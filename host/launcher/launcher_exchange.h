// What the host tells the launcher pages about the running game, and the settings it trades
// with them: the sidecar paths, the console identity, the in-game menu's game description, the
// mapping between the launcher's settings record and the host's video settings, the memory-card
// inspector and the host-shortcut pad defaults. Main thread.
#pragma once
#include <stdint.h>

#include <filesystem>
#include <string>

#include "launcher/model/launcher_records.h"
#include "menu/psx_menu_host.h"

// The sidecar files in the executable's folder: "keybinds.ini" and "config.ini".
struct SidecarPaths {
    std::string keybinds, config;
};
SidecarPaths launcher_sidecar_paths(const std::filesystem::path& exe_dir);
// The sidecar paths of the executable's folder; null argv0 counts as "".
void ae_vui_set_sidecar_paths(const char* argv0);
// Test seam: no sidecar files named, as a process starts.
void ae_vui_clear_sidecar_paths(void);

// One row of the console identity table, chosen by the build's platform word (any case).
struct ConsoleIdentity {
    const char* system_name;  // null: leave the record's value
    const char* system_id;    // null: none
    const char* media_noun;
    bool input_source_selectable, pad_mode_selectable, cartridge_media, bios_selectable, renderer_offered;
};
ConsoleIdentity launcher_console_identity(const char* platform_word);

// The in-game menu's game description: the fields it sets are written, zeros included.
void mh_launcher_game_info(VantorLauncherCGameInfo* out, const char* title, const char* config_ini);

// The launcher's game description at start-up, on a record the caller cleared to zero. The
// record keeps pointers into process-lifetime storage (the roster and the pad defaults), so a
// second call replaces what the first handed out. Disc paths are used only when the list is
// given and the count is above 0. Also marks netplay as unavailable to the launcher.
void ae_fill_psx_launcher_game_info(VantorLauncherCGameInfo* info, const char* title, const char* region,
                                    int player_count, bool vulkan_offered, bool pad_mode_fixed,
                                    bool hide_player_tabs, int default_pad_mode, const char* const* disc_paths,
                                    int disc_path_count);

// Launcher record <-> video settings. get fills the five video fields from `current`; the
// wanted settings keep every other field of `current`. Fullscreen on keeps the current mode.
void launcher_settings_from_video(const PsxHostVideoSettings& current, VantorLauncherCSettings* out);
PsxHostVideoSettings launcher_settings_to_video(const VantorLauncherCSettings& in, const PsxHostVideoSettings& current);

// 1 with the card's summary; 0 for a null or empty path, a null out, or an unreadable card. A
// missing file is an unformatted card with nothing used.
extern "C" int ae_memcard_inspect(const char* path, VantorLauncherCMemcard* out);

// The title's shortcut rules (game.toml, then the player): Select shortcuts allowed, and the pad
// hotkey action its direct shortcut serves (-1 none).
struct TitleShortcuts {
    int select_shortcuts = 1;
    int direct_shortcut = -1;
};
const TitleShortcuts& launcher_title_shortcuts();
void launcher_title_shortcuts_set_select(int on);
void launcher_title_shortcuts_set_direct(int action);
// What game.toml lets the launcher offer: the render-thread and present-thread options, and
// frame interpolation (both offered unless the game says otherwise).
struct TitleOffers {
    int render_pipeline = 1;
    int frame_interpolation = 1;
};
const TitleOffers& launcher_title_offers();
void launcher_title_offers_set(int render_pipeline, int frame_interpolation);
const struct PsxStateRecord* launcher_exchange_state_records(size_t* count);

// The four host-shortcut pad defaults (0 none, else 1000 + button bits) and whether they are
// handed to the launcher at all; title_shortcut is 1 + the direct shortcut, or 0.
struct HostShortcutDefaults {
    int32_t pad[4];
    bool handed_over;
    int32_t title_shortcut;
};
HostShortcutDefaults launcher_shortcut_defaults(bool select_shortcuts, int direct_shortcut, int direct_button);
// A stored pad hotkey code as the session keeps it: 1..26, 100..111 and above 1000 stay, 0 is
// none, anything else becomes `fallback` (the action's default).
int32_t launcher_pad_hotkey_code(int32_t code, int32_t fallback);

// The settings record's encodings of session values, each with its way back.
// Vsync: session 1 on, 0 off, -1 adaptive, 2 variable refresh <-> record 1, 2, 3, 4. Any other
// session value shows as on; any other record code leaves `current`.
int32_t launcher_vsync_code(int session_vsync);
int launcher_vsync_from_code(int32_t code, int current);
// Fast-forward factor <-> tenths; the way back clamps as the session's preference does.
int32_t launcher_fast_forward_tenths(double speed);
double launcher_fast_forward_from_tenths(int32_t tenths);
// Aspect num:den <-> 0 (4:3), 1 (exactly 16:9), 2 (any ratio equal to 21:9).
int32_t launcher_aspect_code(int num, int den);
void launcher_aspect_from_code(int32_t code, int* num, int* den);
// Stick deadzone in 1/32767 of the range <-> percent (rounded there, truncated back).
int32_t launcher_deadzone_percent(int deadzone);
int launcher_deadzone_from_percent(int32_t percent);
// Window scale shown beside the width: width / 320, 1..4.
int32_t launcher_window_scale(int width);
