// The launcher's boundary records: the game description the host fills and the launcher only
// reads, the settings record both sides share (the launcher edits a mirror and copies it back at
// commit), and the result records of the host's disc, BIOS and memory-card checks. Plain C
// records: the host zero-fills each one, so zero means absent, not offered or default, and a
// null hook means the service does not exist. The setup back end adds its hooks to the game
// description before the launcher model reads it; the model and its job worker call them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// What the launcher window's run ended with; the host acts on it.
typedef enum LauncherRunResult {
    LAUNCHER_RUN_PLAY = 0,       // the output path holds the disc or ROM to start
    LAUNCHER_RUN_QUIT = 1,       // the player closed the launcher
    LAUNCHER_RUN_NO_WINDOW = 2,  // start as if no launcher had been asked for
    LAUNCHER_RUN_RELAUNCH = 3,   // after a build: the output path is filled as for play
    LAUNCHER_RUN_HANDOVER = 4,   // hand over to another regional build
} LauncherRunResult;

// Progress of a long hook: (user word, fraction 0..1 or -1 to keep it, text or null).
typedef void (*VantorLauncherProgressFn)(void* user, float fraction, const char* text);

typedef struct VantorLauncherCDiscVerify {
    char serial[16];
    char region[8];
    int32_t identified;
    int32_t verdict;  // 0 not checked, 1 ok, 2 warning, 3 refused
    int32_t track_count;
    int32_t content_ok;
    char fingerprint[65];
    char detail[160];
    int32_t regional_handover;
    int32_t serial_judgement;  // 0 none, 1 accepted, 2 refused
    char expected_serials[96];
} VantorLauncherCDiscVerify;

typedef struct VantorLauncherCBiosVerify {
    int32_t ok;
    int32_t warning;
    char text[160];
    int32_t needs_prepare;
    int32_t builtin;
} VantorLauncherCBiosVerify;

typedef struct VantorLauncherCMemcard {
    int32_t formatted;
    int32_t used_blocks;
    uint8_t block_used[15];
} VantorLauncherCMemcard;

// A transfer pak's cartridge as the host's inspector reads it: its title, a detail line (the save
// it found, for one), the cartridge's game id and its icon kind 1..4 (0 unknown).
typedef struct VantorLauncherCTpakInfo {
    char title[64];
    char detail[96];
    char game_id[16];
    int32_t cart_type;
} VantorLauncherCTpakInfo;

// A game file a cartridge build knows: its digests as hex (empty: not compared), whether the
// build accepts it, and a note added to the message when it does not.
typedef struct VantorLauncherCKnownDump {
    const char* label;
    const char* sha256;
    const char* sha1;
    const char* crc32;
    int32_t valid;
    const char* note;
} VantorLauncherCKnownDump;

typedef struct VantorLauncherCDiscRosterEntry {
    int32_t disc_number;
    const char* label;
    const char* default_path;
} VantorLauncherCDiscRosterEntry;

#define VANTOR_LAUNCHER_SEATS 8
#define VANTOR_LAUNCHER_PAD_INPUTS 24

typedef struct VantorLauncherCNetplayLaunch {
    int32_t active;
    int32_t slot;
    int32_t input_player;
    char bind[64];
    char peer[64];
    uint32_t session_id;
    int32_t input_delay;
    int32_t prediction;
    int32_t player_count;
    uint32_t slot_mask;
    int32_t force_turn;
    int32_t rollback;
    int32_t guest_memcard;
    int32_t host_spectates;
    int32_t seat_map_valid;
    int32_t seat_map[9];
    int32_t via_hub;
    int32_t extra_flags[3];
    int32_t extra_value;
    uint8_t client[12];  // the rest of the client's 248-byte record, carried unread
} VantorLauncherCNetplayLaunch;

typedef struct VantorLauncherCSettings {
    int32_t output_method;
    int32_t scale;
    int32_t fullscreen;
    int32_t ignore_aspect_ratio;
    int32_t linear_filter;
    int32_t widescreen;
    int32_t widescreen_initial;
    int32_t enable_audio;
    int32_t audio_freq;
    int32_t volume;
    int32_t player_source[VANTOR_LAUNCHER_SEATS];
    int32_t deadzone[VANTOR_LAUNCHER_SEATS];
    int32_t skip_launcher;
    int32_t msu1_enabled;
    char msu1_dir[512];
    int32_t pad_mode[VANTOR_LAUNCHER_SEATS];
    int32_t display_aspect;
    int32_t window_width;
    int32_t renderer_index;
    int32_t supersample;
    int32_t antialias;
    int32_t texture_filter;
    int32_t screen_kind;
    int32_t frame_interp;
    int32_t interp_fps;
    int32_t spu_hq;
    int32_t skip_fmv;
    int32_t turbo_loads;
    int32_t language;
    char bios_path[512];
    char memcard_path[2][512];
    int32_t memcard_enable[2];
    char audio_device[128];
    char tpak_rom_path[4][512];
    char tpak_save_path[4][512];
    int32_t tpak_enabled[4];
    int32_t mouse_source;
    float mouse_sensitivity;
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_bind[3];
    int32_t integer_scale;
    int32_t hdpack_enabled;
    char hdpack_dir[512];
    int32_t ws_cells;
    int32_t adaptive_view;
    char netplay_name[64];
    VantorLauncherCNetplayLaunch netplay_launch;
    char pad_guid[VANTOR_LAUNCHER_SEATS][40];
    float gyro_sensitivity;
    int32_t sharp_fractional;
    int32_t affine_filter;
    char solar_zip[16];
    char solar_country[8];
    int32_t solar_source;
    int32_t solar_manual_step;
    int32_t solar_full_sun;
    int32_t display_layout;
    int32_t multitap;
    int32_t multitap_analog;
    int32_t jogcon_force_feedback;
    int32_t key_bindings[VANTOR_LAUNCHER_SEATS][VANTOR_LAUNCHER_PAD_INPUTS];
    int32_t pad_bindings[VANTOR_LAUNCHER_SEATS][VANTOR_LAUNCHER_PAD_INPUTS];
    int32_t fast_forward_speed;
    int32_t hotkey_keys[8];
    int32_t hotkey_pads[8];
    int32_t rewind_depth;
    int32_t rewind_interval;
    char identity_text[64];
    char shader_path[512];
    int32_t fmv_filter;
    int32_t vsync;
    int32_t rom_patch_enabled;
    char rom_patch_path[512];
    char rom_patch_output[512];
    char rom_patch_sha1[41];
    char rom_patch_kind[11];
    int32_t rewind_enabled;
    int32_t disc_selected;
    int32_t virtual_stylus;
    int32_t frame_blend;
    int32_t run_ahead;
    char renderer_id[64];
    int32_t player_source_kind[VANTOR_LAUNCHER_SEATS];
    int32_t scanlines;
    int32_t scanline_strength;
    int32_t netplay_role;
    int32_t internal_resolution;
    int32_t zapper_mouse;
    int32_t zapper_crosshair;
    int32_t render_thread;
    int32_t present_thread;
    int32_t frame_generation;
    int32_t fast_forward_mode;
    int32_t record_replay;
    int32_t assist_enabled;  // "Enable Assist Tools / Cheats"
} VantorLauncherCSettings;

typedef int (*VantorLauncherLongHook)(const char* input, char* out, size_t out_size, char* err, size_t err_size,
                                      VantorLauncherProgressFn progress, void* user);

typedef struct VantorLauncherCGameInfo {
    const char* title;
    const char* region;
    int32_t offers_widescreen_toggle;
    int32_t max_players;
    const char* system_name;
    const char* system_id;
    const char* config_ini_path;
    int32_t offers_pad_modes;
    int32_t offers_multitap_analog;
    int32_t multitap_analog_mode;
    int32_t offers_player_tabs;
    int32_t aspect_choices;
    int32_t offers_window_size;
    int32_t offers_renderer;
    int32_t offers_internal_resolution;
    int32_t offers_antialias;
    int32_t offers_texture_filter;
    int32_t offers_screen_kind;
    int32_t uses_bios;
    int32_t offers_deadzone_pct;
    const char* media_noun;
    const char* const* languages;
    int32_t language_count;
    int (*disc_verify)(const char* path, VantorLauncherCDiscVerify* out);
    int (*memcard_inspect)(const char* path, VantorLauncherCMemcard* out);
    const char* const* aspect_labels;
    int32_t aspect_label_count;
    const char* const* renderer_labels;
    int32_t renderer_count;
    const char* const* renderer_ids;
    const char* renderer_note;
    int32_t offers_mouse_source;
    int32_t offers_adaptive_view;
    int32_t setup_required;
    int (*bios_verify)(const char* path, VantorLauncherCBiosVerify* out);
    int (*prepare_disc)(const char* input, char* out, size_t out_size, char* err, size_t err_size);
    const char* setup_action_label;
    const char* setup_action_help;
    const char* rom_cache_name;
    int (*persist_setup)(void* user, const char* disc, const char* bios);
    void* persist_setup_user;
    int32_t offers_sharp_fractional;
    int32_t offers_affine_filter;
    const char* const* display_layouts;
    int32_t display_layout_count;
    int32_t setup_available;
    const char* generate_title;
    const char* generate_progress_text;
    const char* generate_done_text;
    VantorLauncherLongHook generate;
    VantorLauncherLongHook rebuild;
    int32_t generate_chains_rebuild;
    int32_t build_restarts;
    const char* rebuild_progress_text;
    const char* rebuild_exit_text;
    VantorLauncherLongHook pgo_optimize;
    const char* pgo_progress_text;
    const char* pgo_exit_text;
    VantorLauncherLongHook fmv_timing;
    const char* fmv_timing_progress_text;
    const char* fmv_timing_exit_text;
    int32_t generate_required;
    int32_t rebuild_available;
    int (*toolchain_is_ready)(void);
    int (*ensure_toolchain)(int mode, const char* zip_path, char* err, size_t err_size,
                            VantorLauncherProgressFn progress, void* user);
    int32_t rewind_offered;
    int32_t vsync_offered;
    int32_t setup_host_attached;
    int (*toolchain_update_available)(char* label, size_t label_size, char* detail, size_t detail_size);
    const char* (*toolchain_repair_note)(void);
    const VantorLauncherCSettings* defaults_settings;
    int32_t host_shortcut_count;
    int32_t offers_shader;
    int32_t offers_fmv_filter;
    const int32_t* hotkey_key_defaults;
    const int32_t* hotkey_pad_defaults;
    int32_t fast_forward_min;
    int32_t fast_forward_max;
    int32_t offers_rom_patch;
    const VantorLauncherCDiscRosterEntry* disc_roster;
    int32_t disc_roster_count;
    const char* window_icon_path;
    int (*persist_setup_discs)(void* user, const char* const* discs, int count, const char* bios);
    int32_t offers_frame_blend;
    int32_t offers_run_ahead;
    int32_t offers_scanlines;
    const char* required_bios_label;
    int (*bios_verify_ex)(void* user, const char* bios_path, const char* disc_path, VantorLauncherCBiosVerify* out);
    void* bios_verify_ex_user;
    int32_t skip_setup_sidecars;
    const char* const* internal_resolution_labels;
    const int32_t* internal_resolution_values;
    int32_t internal_resolution_count;
    const char* internal_resolution_note;
    int32_t offers_render_pipeline;
    int (*bios_prepare)(const char* input, char* err, size_t err_size, VantorLauncherProgressFn progress,
                        void* user);
    const char* bios_prepare_title;
    const char* bios_prepare_note;
    const char* bios_prepare_button;
    const char* bios_prepare_progress_text;
    const char* bios_prepare_done_text;
    const char* const* texture_filter_labels;
    const int32_t* texture_filter_values;
    int32_t texture_filter_count;
    int32_t regional_locked;
    int32_t offers_record_replay;
    // Start points: the folder of the executable (it holds the build's code-generation hash) and
    // the save-state root (its BIOS folders and "replays"); null for "saves" inside the former.
    const char* start_base_dir;
    const char* start_saves_dir;
    // ROM patches: the folder of patched images, and the SHA-1 (hex) the patched image must have
    // (null or empty: any).
    const char* rom_patch_cache_dir;
    const char* rom_patch_expected_sha1;
    // The mod system's table (the host's player settings included); null: no mods.
    const struct VantorLauncherCModProvider* mod_provider;
    // The artwork root of a regional build; null: "artwork" beside the executable.
    const char* regional_artwork_dir;
    int32_t offers_frame_interp;
    int32_t offers_skip_fmv;
    int32_t offers_spu_hq;
    int32_t offers_integer_scale;
    int32_t offers_hdpack;
    int32_t offers_msu1;
    const char* msu1_aux_text;  // the note beside the MSU-1 toggle
    int32_t offers_virtual_stylus;
    int32_t hides_linear_filter;
    const char* aspect_row_title;
    const char* aspect_row_tooltip;
    int32_t aspect_experimental;
    const char* const* audio_devices;
    int32_t audio_device_count;
    // The BIOS picker's patterns; null: "*.bin" and "*.rom".
    const char* const* bios_patterns;
    int32_t bios_pattern_count;
    const char* bios_pattern_label;
    // Cartridge consoles: the battery save of the game, and the light gun's options (kept by
    // the host's settings when it offers its own shortcuts, else by the light-gun binding store).
    const char* sram_path;
    int32_t offers_zapper;
    int32_t offers_host_shortcuts;
    // Host shortcuts (host_shortcut_count of them): their labels, the fast-forward range's units
    // per 1x (0 or 1: whole multiples), and whether the host keeps their keys in its settings
    // (else their keys are hotkeys, set on the settings page, and the shortcut table shows none).
    const char* const* host_shortcut_labels;
    int32_t fast_forward_scale;
    int32_t host_shortcut_keys_kept;
    // 1 + the host shortcut that is the title's direct shortcut (a lone button fires it, without
    // Select); 0 none.
    int32_t direct_shortcut;
    // Cartridge consoles, continued. The battery-save row works on sram_path. The progress
    // password lives in a text file, or as a record at password_offset of a save file that is at
    // least password_slot bytes long (0 or less: 2048). The row's label is the first auxiliary
    // text, else the second, else "Password".
    int32_t offers_battery_save;
    const char* password_text_path;
    const char* password_save_path;
    int32_t password_slot;
    int32_t password_offset;
    const char* password_aux_text;
    const char* password_aux_text2;
    // An IPS patch that makes an MSU-1 copy of the game file, offered once; the offer's text
    // (null: a default one).
    const char* msu1_patch_path;
    const char* msu1_patch_prompt;
    int32_t offers_solar;
    int32_t offers_gyro;
    // Transfer paks: their ports (0..4) and the cartridge inspector (0: no answer).
    int32_t tpak_port_count;
    int (*tpak_inspect)(const char* rom_path, const char* save_path, VantorLauncherCTpakInfo* out);
    const char* rom_patch_note;
    // Assist tools: the host offers their view; its wording (set: the shortcuts act only while
    // Assist Tools is on) and description (null: a default text).
    int32_t offers_assist_tools;
    int32_t assist_tools_mode;
    const char* assist_tools_text;
    // The Credits view's text; null or empty: the view has none and the dashboard offers no button.
    const char* credits_text;
    // The Quick Mods tile on the dashboard and "Show in Quick Mods" in the feature details.
    int32_t quick_controls;
    // The host sets the players' controllers itself: no controller card on the dashboard.
    int32_t controllers_hidden;
    // Netplay: the host's client table (null: the netplay views stay inactive), the local
    // display sizes of the match view, and the online identity card with its note.
    int32_t netplay_offered;
    const struct VantorLauncherCNetplayCallbacks* netplay_callbacks;
    const char* const* display_choices;
    int32_t display_choice_count;
    int32_t offers_identity;
    const char* identity_note;
    // Told 1 when the lobby view is shown and 0 when it is left; null: not told.
    void (*lobby_view_changed)(int shown);
    // Told when the player restores the defaults: settings the option rows save by themselves
    // (outside the settings record) go back to theirs. Null: nothing beyond the record.
    void (*restore_saved_defaults)(void);
    // The https address covers are fetched from (settings.toml [launcher] cover_server); null or
    // empty: the game card fetches none and says how to name one.
    const char* cover_server;
    // The runtime drives a device in the second port beside the first one's, so a one-player
    // game can have the PS1 Mouse in one port and a pad in the other.
    int32_t serves_mouse_pairing;
    // Asked on the main thread before every frame; nonzero: the host must end the run (it took a
    // signal), so the launcher closes as on its close button and the host ends the run once the
    // window is gone. Null: never asked.
    int (*host_frame)(void);
    // The pad type of a game that fixes it (1 Analog, 2 D-Pad, any other value NeGcon): the one
    // pad-type choice shown while offers_multitap_analog (the player may change the type) is clear.
    int32_t fixed_pad_type;
    // The launcher was opened over a running game: PLAY resumes it (mods committed at once, never
    // prepared in the background), closing the window goes back to it, and config.ini is not
    // read into the settings.
    int32_t resume_mode;
    // The configuration file's display-aspect row takes part.
    int32_t offers_display_aspect;
    // The launcher's box art; null or empty: "assets/img/boxart.tga".
    const char* boxart_path;
    // The controller view leaves out its key-binding card.
    int32_t hides_binds_card;
    // The game's own patterns for the game-file picker, ahead of the profile's, and their label.
    const char* const* file_patterns;
    int32_t file_pattern_count;
    const char* file_pattern_label;
    // Cartridge consoles: the digests the build accepts (the first of each list is the file it
    // was made from), the known dumps, a note for mismatch messages and a describer of files
    // that match nothing (fills at most `size` bytes; nonzero when it did).
    uint32_t rom_crc32;
    int32_t rom_has_crc32;
    const uint8_t (*rom_sha256_list)[32];
    uint64_t rom_sha256_count;
    const char* const* rom_sha1_list;
    uint64_t rom_sha1_count;
    const struct VantorLauncherCKnownDump* known_dumps;
    int32_t known_dump_count;
    const char* rom_note;
    int (*rom_describe)(void* user, const uint8_t* data, size_t size, char* out, size_t out_size);
    void* rom_describe_user;
} VantorLauncherCGameInfo;

#ifdef __cplusplus
}

static_assert(offsetof(VantorLauncherCDiscVerify, identified) == 24, "disc verdict layout");
static_assert(offsetof(VantorLauncherCDiscVerify, fingerprint) == 40, "disc verdict layout");
static_assert(offsetof(VantorLauncherCDiscVerify, regional_handover) == 268, "disc verdict layout");
static_assert(sizeof(VantorLauncherCDiscVerify) == 372, "disc verdict layout");
static_assert(sizeof(VantorLauncherCMemcard) == 24, "memory-card summary layout");
static_assert(sizeof(VantorLauncherCNetplayLaunch) == 248, "negotiated launch record");
#endif
