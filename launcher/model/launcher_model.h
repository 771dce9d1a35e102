// The launcher model: the launcher's whole state outside widget state (what the host described,
// what the player chose, what the checks found, the open view, the background job and the
// result). One model per launcher run, filled by launcher_model_init, changed only through the
// launcher_model_ operations, committed once. A fixed-size record with no heap members, used on
// the main thread only; the one background job (launcher_prepare) works on its own record.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "launcher/model/launcher_netplay_state.h"
#include "launcher/model/launcher_records.h"

struct LauncherSystemProfile {
    const char* id;
    const char* display_name;
    const char* media_noun;
    int32_t pad_inputs;
    int32_t players;
    int32_t ports;
    int32_t pad_mode_count;
    int32_t memcard_slots;
    int32_t requires_verified_media;
    uint32_t hotkey_mask;
    int32_t dashboard_tabbed;  // seats and memory cards get tabs
    int32_t media_discs;       // the game file is a disc image
    // Null-terminated panel ids of the dashboard, the settings view and the controller view.
    const char* const* dashboard_panels;
    const char* const* settings_panels;
    const char* const* controller_panels;
    // The game-file picker's patterns and their description; null: none.
    const char* const* file_patterns;
    int32_t file_pattern_count;
    const char* picker_label;
    // The pad's inputs as the binding card lists them (in the binding model's input order), the
    // key slots of each input and whether the profile keeps gamepad bindings of its own.
    const char* const* input_labels;
    int32_t input_label_count;
    int32_t key_slots;
    int32_t gamepad_bindings;
    int32_t offers_ws_cells;  // the widescreen cell count is a setting
};

extern const LauncherSystemProfile launcher_system_profiles[11];

// One start-from choice found by the scan: kind 1 save-state slot, 2 replay.
struct LauncherStartEntry {
    int32_t kind;
    int32_t slot;         // save-state slot, negative when none
    int32_t disc_number;  // disc the state was made on, 0 or less when unknown
    char path[512];       // the state or replay file
    char label[128];
    int32_t build_match;  // 0 undetermined, 1 made by this build, 2 by another
    int32_t finished;     // a replay that holds its end marker
    uint8_t partial;      // a replay whose recording did not end
    uint8_t from_power_on;  // a replay recorded from power-on (else from a save state)
    uint32_t frames;
    int64_t time;  // modification time, seconds since 1970
    char thumb_path[512];
    uint32_t thumb_offset, thumb_width, thumb_height;
};

enum { LAUNCHER_START_ENTRIES = 48 };
enum { LAUNCHER_EXIT_NONE = 0, LAUNCHER_EXIT_PLAY = 1, LAUNCHER_EXIT_QUIT = 2, LAUNCHER_EXIT_RELAUNCH = 3 };
enum { LAUNCHER_MAX_DISCS = 8 };

struct LauncherModel {
    // Host identity and hooks (copied from the game description).
    const char* title;
    const char* region;
    const char* system_name;
    const char* rom_cache_name;
    const char* media_noun;
    const char* boxart_path;  // the host's box art, else the bundled one
    const VantorLauncherCGameInfo* game;
    const LauncherSystemProfile* profile;
    int (*disc_verify)(const char* path, VantorLauncherCDiscVerify* out);
    int (*memcard_inspect)(const char* path, VantorLauncherCMemcard* out);
    int (*bios_verify)(const char* path, VantorLauncherCBiosVerify* out);
    // Setup flags and results.
    int32_t setup_available, generate_chains_rebuild, build_restarts, generate_required, rebuild_available;
    int32_t build_done, disc_refused_by_setup, regional_handover, regional_locked, uses_bios;
    char build_output_path[512];
    char user_dir[512];
    int32_t seat_count;
    // Memory cards: used-block masks (bit i = block i+1), inspected, formatted, fresh.
    uint16_t card_used_blocks[2];
    int32_t card_inspected[2], card_formatted[2], card_fresh[2];
    // Selected game file.
    int32_t rom_selected;
    char rom_path[512];
    char rom_file_name[128];
    char rom_size_text[48];
    int32_t rom_state;
    char rom_message[1024];
    // A cartridge file's digests (hex; empty until one was read) and the known dump it is.
    char rom_sha256[65], rom_sha1[41], rom_crc32_text[9];
    char rom_identified_as[128];
    // Disc roster.
    int32_t disc_count;
    int32_t disc_selected;
    char disc_chosen[LAUNCHER_MAX_DISCS][512];
    char disc_label[LAUNCHER_MAX_DISCS][32];
    // Disc verification copy.
    VantorLauncherCDiscVerify verify;
    int32_t verify_answered;  // the disc check gave an answer for the current file
    char disc_note[256];
    int32_t disc_note_countdown;
    // Settings mirror and the host's defaults.
    VantorLauncherCSettings settings;
    VantorLauncherCSettings defaults;
    int32_t has_defaults;
    int32_t view, exit_action, controller_tab;
    // Start-from choices (the selected index is -1 for power-on).
    LauncherStartEntry start_entries[LAUNCHER_START_ENTRIES];
    int32_t start_count, start_selected;
    uint32_t start_summary[4];
    // Setup wizard and toolchain.
    int32_t wizard_open, wizard_step;
    int32_t toolchain_auto_download, toolchain_ready, toolchain_update_available, toolchain_update_skipped;
    char toolchain_update_label[64];
    char toolchain_update_detail[64];
    char toolchain_zip_path[512];
    int32_t pgo_confirm, fmv_timing_confirm;
    // BIOS choice (the path itself is settings.bios_path).
    int32_t bios_ok, bios_warning, bios_needs_prepare, builtin_bios_offered;
    char bios_status_text[256];
    int32_t bios_builtin_in_use, bios_refused, bios_confirm_open;
    char bios_pending_path[512];
    int32_t bios_regen_from_wizard, bios_swap_active;
    char bios_previous_path[512];
    int32_t bios_play_prompt_open;
    // Prepare-job mirror.
    int32_t prep_busy;
    int32_t launch_state;
    float prep_spinner;
    float prep_progress;
    char prep_status[128];
    char prep_title[256];
    char prep_error[256];
    int32_t restore_defaults_confirm;
    // Seats, sources and binding captures (launcher_seats.cpp).
    int32_t player_tab, card_tab, skip_confirm_open;
    int32_t pad_index[VANTOR_LAUNCHER_SEATS];
    char pad_name[VANTOR_LAUNCHER_SEATS][64];
    int32_t capture_active, capture_index, capture_slot, capture_pad;
    int32_t map_all_active, map_all_pad, map_all_step;
    int32_t camera_capture_active, camera_capture_index, capture_assist;
    int32_t hk_capture_active, hk_capture_index, hk_capture_slot;
    // The mod system's table (null: no mods) and the last refusal of a mod operation.
    const struct VantorLauncherCModProvider* mod_provider;
    char mod_error[1024];  // an install refusal names the picked file and a manifest excerpt before its advice
    // The binding store the frame loop loaded for this run (null outside one).
    struct LauncherBindings* binds;
    // ROM patch (launcher_rom_patch.cpp): the last message and the patched image made at Play.
    char rom_patch_status[256], rom_patch_prepared[512], rom_patch_prepared_sha1[41];
    // The refused-disc note last brought into view, and for how many more frames it still is.
    char disc_note_revealed[256];
    int disc_note_reveal_frames;
    // The pad map-all walk waits for the pad to come to rest before the next input; a key
    // capture takes mouse buttons 1..5 as keys (launcher_capture.cpp).
    int32_t map_all_wait_release, capture_mouse_ok;
    // The Mods view lists packages rather than features; its search and selections.
    int32_t mods_show_packages, mod_feature_selection;
    char mod_search[96];
    int32_t mod_package_selection;  // index into the provider's package list
    // Transfer paks: the host inspector's answer per port (launcher_paks.cpp).
    VantorLauncherCTpakInfo tpak_info[4];
    int32_t tpak_info_ok[4];
    // The progress password as shown, and the MSU-1 patch offer (launcher_cartridge.cpp).
    char password_display[128];
    int32_t password_save_size;  // the host's password_slot: the least size of the password's save
    int32_t msu1_patch_pending, msu1_patch_done;
    // Netplay and lobby views (launcher_netplay_*.cpp, launcher_lobby_*.cpp).
    LauncherNetplayView net;
};

// Lifecycle.
void launcher_model_init(LauncherModel* m, const VantorLauncherCSettings* settings,
                         const VantorLauncherCGameInfo* game, const char* initial_path);
void launcher_model_commit(LauncherModel* m, VantorLauncherCSettings* host_settings);
void launcher_model_set_view(LauncherModel* m, int view);
void launcher_model_open_config(LauncherModel* m, int tab);
bool launcher_model_can_restore_defaults(const LauncherModel* m);
void launcher_model_request_restore_defaults(LauncherModel* m);
void launcher_model_restore_defaults(LauncherModel* m);
float launcher_model_scroll_into_view(float item_top, float item_bottom, float view_top, float view_bottom,
                                      float margin);

// Game file and discs.
void launcher_model_set_rom(LauncherModel* m, const char* path);
const char* launcher_model_rom_path(const LauncherModel* m);
bool launcher_model_rom_verified(const LauncherModel* m);
int launcher_model_rom_headline(const LauncherModel* m, char* buf, size_t size);
// The build declares what its game file must be: a CRC-32, SHA-256 or SHA-1 list, or a valid dump.
bool launcher_model_rom_has_fingerprint(const LauncherModel* m);
// The lines a player copies to ask for help: title and headline, file, digests, what the file is
// and what the build needs, and the message; answers the length written.
int launcher_model_rom_report(const LauncherModel* m, char* buf, size_t size);
// Reads the selected cartridge file and sets rom_state, its digests and the message.
void lm_identify_cart_rom(LauncherModel* m);
// At commit: a cartridge console's chosen file, written as a full path to the game's ROM sidecar in
// the working directory and the executable's folder, so the next start finds it.
void lm_persist_cart_rom(const LauncherModel* m);
int launcher_model_disc_count(const LauncherModel* m);
int launcher_model_disc_selected(const LauncherModel* m);
int launcher_model_disc_number(const LauncherModel* m, int i);
bool launcher_model_disc_ready(const LauncherModel* m, int i);
int launcher_model_discs_ready_count(const LauncherModel* m);
// "Disc %d" unless the roster names it; empty outside the roster.
const char* launcher_model_disc_label(LauncherModel* m, int i);
const char* launcher_model_disc_suggested_name(const LauncherModel* m, int i);
// Finds the missing discs of a set beside the first one that opens ("Game (Disc 1).cue" gives
// "Game (Disc 2).cue"); the number of discs filled.
int launcher_model_autofill_sibling_discs(LauncherModel* m);
const char* launcher_model_disc_path(const LauncherModel* m, int i);
void launcher_model_select_disc(LauncherModel* m, int i);
void launcher_model_set_disc_path(LauncherModel* m, int i, const char* path);
bool launcher_model_disc_serial_ok(const LauncherModel* m);
bool launcher_model_disc_serial_refused(const LauncherModel* m);
const char* launcher_model_disc_note(const LauncherModel* m, char* buf, size_t size, bool* refused);
// The checklist's "Tracks" row, shown only with a disc loaded and netplay offered (its matches
// compare track layouts): the count, or a dash when the check counted none but said why. False:
// no row.
bool launcher_model_disc_tracks_text(const LauncherModel* m, char* buf, size_t size);
// Whether the refused-disc note must be scrolled into view this frame: a new note is, for two
// frames (the second once its height is known); the same note again is not.
bool launcher_model_disc_note_reveal(LauncherModel* m);
// A sidecar of one value: `text` and a newline replace the file at `path` whole (never written
// through a link planted there); an empty text removes it.
void launcher_write_line_file(const char* path, const char* text);
// Writes or removes rom.cfg (or the game's cache name), disc.cfg and bios.cfg in `folder`.
void launcher_model_write_sidecars_in(const LauncherModel* m, const char* folder);
void launcher_model_persist_setup_sidecars(LauncherModel* m);

// The launcher was opened over a running game (the host's resume_mode).
bool launcher_model_resume_mode(const LauncherModel* m);

// The profile gives seats and memory cards tabs on the dashboard.
bool launcher_model_dashboard_tabbed(const LauncherModel* m);

// BIOS (launcher_bios.cpp).
void launcher_model_refresh_bios(LauncherModel* m);
// Stores the full path (empty clears), drops any pending confirmation and swap, and persists.
bool launcher_model_set_bios_path(LauncherModel* m, const char* path);

// Memory cards.
uint16_t launcher_model_memcard_blocks_used(const LauncherModel* m, int slot);
void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path);
void launcher_model_toggle_memcard(LauncherModel* m, int slot);
// A new formatted card for a slot: launcher_model_new_memcard (services/launcher_memcard.h).

// Small shared helpers.
bool lps_streq_ci(const char* a, const char* b);
// Copies at most size-1 bytes and terminates.
void lm_copy_text(char* dst, size_t size, const char* src);
