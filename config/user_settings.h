// settings.toml: the player's own choices layered over game.toml and under the command line.
// UserSettings pairs every optional member with a present flag (has_<member>) set only when
// the file supplied an accepted value; the writer writes only flagged members. The reader never
// fails; start-up, the launcher result, the disc-change hook and the live video apply re-read,
// change and save the whole record, all on the main thread.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace AmbertideV4 {

// One generic player setting shared by the reader, the writer and the settings pages.
struct PlayerSettingSpec {
    const char* table;
    const char* key;
    const char* label;
    const char* group;  // "Display" or "General"
    uint32_t type;      // 0 boolean, 1 integer, 2 number, 3 path, 4 choice, 5 resolution
    double min;
    double max;
    const char* choices;  // comma-separated, type 4 only
};

constexpr size_t kExtraPlayerSettingCount = 29;
extern const PlayerSettingSpec kExtraPlayerSettings[kExtraPlayerSettingCount];

// "table.key", e.g. "video.bloom".
std::string player_setting_id(const PlayerSettingSpec& spec);

// Pad modes: 1 analog, 2 digital, 3 negcon.
const char* pad_mode_to_string(int mode);
// "analog"/"hybrid" 1, "digital" 2, "negcon" 3 (any case), else `fallback`.
int32_t pad_mode_from_settings_string(const std::string& text, int32_t fallback);
// game.toml's form: "analog" 1, "digital" 2 (any case); "hybrid" throws; else `fallback`.
int32_t pad_mode_from_string(const std::string& text, int32_t fallback);

struct UserSettings {
    std::map<std::string, std::string> extra_player_settings;  // setting id -> value text
    int32_t settings_format = 0;
    bool has_settings_format = false;
    bool boot_keys_ignored = false;
    bool parse_failed = false;
    // Set with parse_failed when the name holds no plain file (a folder, say): nothing to move.
    bool not_a_file = false;
    std::string parse_problem;  // why parse_failed: the parser's or the pre-check's own words
    // Lines that could not be read while the rest of the file was ("line 3: <reason>"): their
    // statements are left out, every other setting is read. Empty when parse_failed.
    std::vector<std::string> refused_lines;
    // What the player should hear about: keys no reader takes, in the wrong table, or a value
    // refused where the player would otherwise be left guessing. Without the file's path.
    std::vector<std::string> warnings;

    int32_t renderer = 1;  // 0 software, 1 opengl, 2 vulkan
    bool has_renderer = false;
    int32_t window_width = 1280;
    bool has_window_width = false;
    double fov_scale = 1.0;
    bool has_fov_scale = false;
    bool auto_skip_fmv = false, has_auto_skip_fmv = false;
    bool turbo_loads = false, has_turbo_loads = false;
    bool fast_boot = false, has_fast_boot = false;
    bool bios_hle = false, has_bios_hle = false;
    int32_t fullscreen = 0;  // 0 windowed, 1 borderless, 2 exclusive
    bool has_fullscreen = false;
    bool low_latency_input = true, has_low_latency_input = false;
    bool render_thread = false, has_render_thread = false;
    bool present_thread = false, has_present_thread = false;
    bool frame_generation = false, has_frame_generation = false;
    int32_t vsync = 1;  // -1 adaptive, 0 off, 1 on, 2 variable refresh
    bool has_vsync = false;
    bool frame_interpolation = false, has_frame_interpolation = false;
    int32_t frame_interpolation_fps = 0;
    bool has_frame_interpolation_fps = false;
    bool skip_launcher = false, has_skip_launcher = false;
    // [launcher] cover_server: where the game card fetches covers from; unset, it fetches none.
    std::string cover_server;
    bool has_cover_server = false;
    std::string player_name;
    bool has_player_name = false;
    std::string lobby_url;
    bool has_lobby_url = false;
    int32_t aspect_num = 4, aspect_den = 3;
    bool has_aspect_ratio = false;  // one flag for the pair
    bool adaptive_view = false, has_adaptive_view = false;
    // [video] internal_resolution as an internal-resolution code: a preset or a line count,
    // the values of game.toml's key of the same name.
    int32_t internal_resolution = 0;
    bool has_internal_resolution = false;
    // [rewind]: whether the game keeps recent moments, how many (50, 100, 150 or 200) and every
    // how many frames one is taken (1, 4, 8, 12 or 15).
    bool rewind_enabled = false, has_rewind_enabled = false;
    int32_t rewind_buffer = 50;
    bool has_rewind_buffer = false;
    int32_t rewind_interval = 15;
    bool has_rewind_interval = false;

    // Shortcut codes: <= 0 none, 1..99 button (code - 1) with Select, 100..111 stick direction
    // with Select, 1000 + button bits a chord.
    int32_t rewind_pad = 1272;
    bool has_rewind_pad = false;
    int32_t save_state_menu_pad = 2040;
    bool has_save_state_menu_pad = false;
    int32_t fast_forward_pad = 1528;
    bool has_fast_forward_pad = false;
    double fast_forward_speed = 4.0;
    bool has_fast_forward_speed = false;
    bool fast_forward_mode = false;  // false hold, true toggle
    bool has_fast_forward_mode = false;
    int32_t fast_forward_toggle_pad = 0;
    bool has_fast_forward_toggle_pad = false;

    std::filesystem::path bios_path;
    bool has_bios_path = false;
    std::filesystem::path disc_path;
    bool has_disc_path = false;
    int32_t selected = 1;
    bool has_selected = false;
    std::filesystem::path memcard_dir;
    bool has_memcard_dir = false;
    std::filesystem::path card1, card2;
    bool has_card1 = false, has_card2 = false;
    bool enable1 = true, has_enable1 = false;
    bool enable2 = true, has_enable2 = false;

    std::array<std::string, 5> player_device{"keyboard", "none", "none", "none", "none"};
    std::array<bool, 5> has_player_device{};
    std::array<int32_t, 5> player_pad_mode{1, 1, 1, 1, 1};
    std::array<bool, 5> has_player_pad_mode{};
    std::array<int32_t, 5> player_deadzone{3277, 3277, 3277, 3277, 3277};
    std::array<bool, 5> has_player_deadzone{};
    int32_t deadzone = 3277;
    bool has_deadzone = false;
    bool multitap = true, has_multitap = false;
    bool multitap_analog = true, has_multitap_analog = false;
    bool jogcon_force_feedback = false, has_jogcon_force_feedback = false;
    double mouse_sensitivity = 1.0;
    bool has_mouse_sensitivity = false;
    bool mouse_capture = true, has_mouse_capture = false;

    std::string language = "en";
    bool has_language = false;
    std::string quivet_mode = "stock";
    bool has_quivet_mode = false;
    int32_t extra_early = 0;
    bool has_extra_early = false;
    int32_t extra_late = 0;
    bool has_extra_late = false;
};

// Reads `path`; an empty or missing path gives the defaults. Never throws. A syntax error drops
// the statement it lies in (a table header its table) and names the line in refused_lines; up
// to kSettingsMaxRefusedLines such lines are dropped. When more are, or nothing readable is left,
// or the file cannot be read at all, parse_failed is set (all else default). A bad key is
// dropped alone.
inline constexpr unsigned kSettingsMaxRefusedLines = 16;
UserSettings load_user_settings(const std::filesystem::path& path);

// Moves an unreadable settings file aside as "<name>.bad", or "<name>.bad.2", ".bad.3" and so on
// when earlier copies hold those names: no earlier copy is ever replaced, and only a regular
// file is moved. Returns the new path, or an empty path when nothing was moved.
std::filesystem::path set_aside_settings_file(const std::filesystem::path& path);

// Where the installation lies, so memory-card paths inside it are stored relative. Set once by
// start-up before the first read.
void set_user_settings_install_root(const std::filesystem::path& path);

// Writes `settings` to `path` (replacing the file whole, never leaving it half-written).
// False when the file could not be written; the old file then stays as it was.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings);
// Whether the reader takes `key` in `table` ("" the top level), or with `key` empty whether it
// takes the table: the writer keeps every other key of the player's file as the player wrote it.
bool user_settings_key_known(const std::string& table, const std::string& key);

}  // namespace AmbertideV4
