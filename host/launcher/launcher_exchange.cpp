// Launcher game description and settings exchange (see the header).
#include "host/launcher/launcher_exchange.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "exec/psx_bios_backend.h"
#include "host/launcher/launcher_bios_verify.h"
#include "host/frame/fast_forward.h"
#include "host/frame/host_overlay.h"
#include "host/launcher/launcher_disc_verify.h"
#include "host/input/player_devices.h"
#include "host/disc/regional_build.h"

#include "host/cards/memcard.h"
#include "config/runtime_paths.h"
#include "mods/mod_launcher_provider.h"
#include "mods/mod_netplay.h"
#include "core/state_contents.h"

// Describes the game to the launcher and converts settings between the runtime's values and the
// launcher's codes. The entry function sets the sidecar paths and the title's shortcuts and offers
// first; ae_fill_psx_launcher_game_info then combines them with the console table into one record
// that also carries the disc, BIOS and memory card callbacks. That record points into static
// storage here, so it is good until the next fill or path change. The small converters at the end
// work in pairs, and codes they do not know fall back to a default or the current value.
static std::string g_vui_config_ini_path, g_vui_keybinds_path;
static TitleShortcuts s_title_shortcuts;
static TitleOffers s_title_offers;

const TitleShortcuts& launcher_title_shortcuts() { return s_title_shortcuts; }
void launcher_title_shortcuts_set_select(int on) { s_title_shortcuts.select_shortcuts = on; }
void launcher_title_shortcuts_set_direct(int action) { s_title_shortcuts.direct_shortcut = action; }
const TitleOffers& launcher_title_offers() { return s_title_offers; }
void launcher_title_offers_set(int render_pipeline, int frame_interpolation) {
    // Any nonzero value is stored as 1, so the launcher's record, which copies these fields as
    // they are, only sees 0 or 1.
    s_title_offers.render_pipeline = render_pipeline ? 1 : 0;
    s_title_offers.frame_interpolation = frame_interpolation ? 1 : 0;
}

namespace {
// Adapts the launcher's int callback to the mod runtime's bool. It is handed out only for titles
// whose netplay profile has a loading plugin.
void launcher_lobby_view_changed(int shown) { AmbertideV4::mod_runtime_set_netplay_lobby_view(shown != 0); }
}  // namespace

SidecarPaths launcher_sidecar_paths(const std::filesystem::path& exe_dir) {
    // u8string() gives UTF-8 on any platform. In C++20 its character type is char8_t, which does
    // not convert to std::string, hence the copy by iterators.
    const std::u8string k = (exe_dir / "keybinds.ini").u8string(), c = (exe_dir / "config.ini").u8string();
    return {std::string(k.begin(), k.end()), std::string(c.begin(), c.end())};
}

// Has to run before ae_fill_psx_launcher_game_info, which otherwise reports no configuration path.
// A null argv0 is treated as an empty one.
void ae_vui_set_sidecar_paths(const char* argv0) {
    SidecarPaths p = launcher_sidecar_paths(exe_dir_from_argv(argv0 ? argv0 : ""));
    g_vui_keybinds_path = std::move(p.keybinds);
    g_vui_config_ini_path = std::move(p.config);
}

void ae_vui_clear_sidecar_paths(void) {
    g_vui_config_ini_path.clear();
    g_vui_keybinds_path.clear();
}

// Finds the row whose word list holds the given word, ignoring case. "PS1" passes over "psx",
// which has the same length but other letters, and matches the second word of the first row. A
// null, empty or unknown word gets the neutral entry at the end.
ConsoleIdentity launcher_console_identity(const char* word) {
    struct Row {
        const char* words;  // space-separated
        ConsoleIdentity id;
    };
    static const Row kRows[] = {
        {"psx ps1 playstation", {"PLAYSTATION", "psx", "Disc", true, true, false, true, true}},
        {"snes sfc supernintendo", {"SUPER NINTENDO", nullptr, "ROM", false, false, true, false, false}},
        {"gba gameboyadvance", {"GAME BOY ADVANCE", "gba", "ROM", false, false, false, true, false}},
        {"n64 nintendo64", {"NINTENDO 64", "n64", "ROM", false, false, false, false, true}},
        {"nes famicom nintendoentertainmentsystem",
         {"NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM", false, false, false, false, true}},
        {"genesis megadrive md segagenesis", {"SEGA GENESIS", "genesis", "ROM", true, true, true, false, false}},
        {"gbc gameboycolor cgb", {"GAME BOY COLOR", "gbc", "ROM", false, false, false, false, false}},
        {"gb gameboy dmg", {"GAME BOY", "gb", "ROM", false, false, false, false, false}},
        {"nds nintendods ds", {"NINTENDO DS", "nds", "ROM", false, false, false, true, false}},
        {"smsgg sms gg", {"MASTER SYSTEM", nullptr, "ROM", false, false, false, false, false}},
        {"vb virtualboy", {"VIRTUAL BOY", nullptr, "ROM", false, false, false, false, false}},
    };
    const size_t n = word ? std::strlen(word) : 0;
    for (const Row& r : kRows) {
        for (const char* w = r.words; *w;) {
            const char* end = std::strchr(w, ' ');
            const size_t len = end ? static_cast<size_t>(end - w) : std::strlen(w);
            // The lengths must agree before the letters are compared, so "gb" does not match the
            // start of "gba" and "sega" does not match "segagenesis".
            if (len == n && n > 0 && strncasecmp(w, word, n) == 0) return r.id;
            // Steps over the word and its one separating space. The last word has no space after
            // it, so the pointer stops on the terminator and the loop ends.
            w += len + (end ? 1 : 0);
        }
    }
    // The system name is null here, which is why both fill functions test it before they write: a
    // name the caller put there survives.
    return {nullptr, nullptr, "ROM", false, false, false, false, false};
}

// Writes only the fields named below and does not clear the record, so the caller must have
// initialised the rest.
void mh_launcher_game_info(VantorLauncherCGameInfo* out, const char* title, const char* config_ini) {
    if (!out) return;
    static const char* const kRenderers[] = {"Software", "OpenGL", "Vulkan"};
    const ConsoleIdentity id = launcher_console_identity("psx");
    out->title = title;
    if (id.system_name) out->system_name = id.system_name;
    out->system_id = id.system_id;
    out->media_noun = id.media_noun;
    out->offers_pad_modes = id.pad_mode_selectable;
    out->uses_bios = id.bios_selectable;
    out->offers_renderer = id.renderer_offered;
    out->aspect_choices = 0;
    out->max_players = 1;
    out->config_ini_path = config_ini;
    out->renderer_labels = kRenderers;
    // Hides the third label: the count, not the array, decides how many renderers are offered,
    // which works only while Vulkan stays last.
    out->renderer_count = 2;  // the menu switches between software and OpenGL only
    out->offers_render_pipeline = 1;
    out->vsync_offered = 0;
    out->offers_internal_resolution = 0;
    out->offers_screen_kind = 0;
    out->offers_fmv_filter = 0;
    out->offers_scanlines = 0;
    out->rewind_offered = 0;
}

void ae_fill_psx_launcher_game_info(VantorLauncherCGameInfo* info, const char* title, const char* region,
                                    int player_count, bool vulkan_offered, bool pad_mode_fixed,
                                    bool hide_player_tabs, int default_pad_mode, const char* const* disc_paths,
                                    int disc_path_count) {
    if (!info) return;
    static const char* const kRenderers[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
    static const int32_t kNoKeys[4] = {0, 0, 0, 0};
    // These statics back pointers stored in the record, so a later call rewrites what an earlier
    // record points to. Only the latest filled record should be in use, and two threads must not
    // fill at once.
    static int32_t s_pads[4];
    static std::vector<std::string> s_paths;
    static std::vector<VantorLauncherCDiscRosterEntry> s_roster;

    const ConsoleIdentity id = launcher_console_identity("psx");
    if (id.system_name) info->system_name = id.system_name;
    info->system_id = id.system_id;
    info->media_noun = id.media_noun;
    info->vsync_offered = 1;

    info->title = title;
    info->region = region;
    info->max_players = player_count;
    // A one-player game leaves port 2 free: the PS1 Mouse may sit in either port beside a pad,
    // and the keyboard may have the mouse beside it (in port 2).
    info->serves_mouse_pairing = info->offers_mouse_source = player_count == 1 ? 1 : 0;
    // The record borrows the string's buffer. Setting or clearing the sidecar paths later can
    // leave this pointer stale, so the record has to be filled again afterwards.
    info->config_ini_path = g_vui_config_ini_path.empty() ? nullptr : g_vui_config_ini_path.c_str();
    // A game that fixes player 1's pad type still shows it, as the one choice.
    info->offers_pad_modes = id.pad_mode_selectable;
    info->offers_multitap_analog = pad_mode_fixed ? 0 : 1;
    info->fixed_pad_type = default_pad_mode;
    info->offers_player_tabs = hide_player_tabs ? 0 : 1;
    // 7 is binary 111, modes 0, 1 and 2, the same numbers launcher_aspect_code returns.
    info->aspect_choices = 7;  // bits 1 and 2 offer the two wide modes; mode 0 always is
    info->offers_renderer = 1;
    info->offers_render_pipeline = s_title_offers.render_pipeline;
    info->offers_frame_interp = s_title_offers.frame_interpolation;
    info->uses_bios = psx_bios_has_selectable();
    s_paths.clear();
    s_roster.clear();
    if (disc_paths && disc_path_count > 0) {
        // All paths are stored before the first c_str() is taken. Adding them one by one could
        // move the strings and leave earlier roster entries pointing at freed memory. Roster
        // numbers start at 1, so the first path is disc 1.
        s_paths.assign(disc_paths, disc_paths + disc_path_count);
        for (size_t i = 0; i < s_paths.size(); ++i)
            s_roster.push_back({static_cast<int32_t>(i + 1), nullptr, s_paths[i].c_str()});
        info->disc_roster = s_roster.data();
        info->disc_roster_count = disc_path_count;
    } else {
        info->disc_roster = nullptr;
        info->disc_roster_count = 0;
    }
    info->disc_verify = &ae_disc_verify;
    info->memcard_inspect = &ae_memcard_inspect;
    info->renderer_labels = kRenderers;
    info->renderer_count = vulkan_offered ? 3 : 2;
    info->bios_verify = &ae_bios_verify;
    // This count fits the four labels, the four key defaults and the four pad slots, which share
    // one order: rewind, save states, fast-forward, fast-forward toggle. A fifth shortcut has to
    // be added to all of them.
    info->host_shortcut_count = 4;
    const HostShortcutDefaults d =
        launcher_shortcut_defaults(launcher_title_shortcuts().select_shortcuts != 0, launcher_title_shortcuts().direct_shortcut, input_player_switches().title_direct_button);
    // d ends with this function, so its pad codes are copied to static storage before the record
    // points at them.
    std::memcpy(s_pads, d.pad, sizeof s_pads);
    // Null means this title hands over no defaults of its own. When it does, all keys are 0 and
    // only the pad codes can differ from that.
    info->hotkey_key_defaults = d.handed_over ? kNoKeys : nullptr;
    info->hotkey_pad_defaults = d.handed_over ? s_pads : nullptr;
    info->direct_shortcut = d.title_shortcut;
    info->fast_forward_min = 10;  // tenths: 1.0x to 5.0x
    info->fast_forward_max = 50;
    info->fast_forward_scale = 10;
    static const char* const kShortcutLabels[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
    info->host_shortcut_labels = kShortcutLabels;
    // The shortcuts' keys are hotkeys of the configuration file; the settings carry only pads.
    info->host_shortcut_keys_kept = 0;
    info->regional_locked = AmbertideV4::regional::state().disc_selection_locked ? 1 : 0;
    info->offers_record_replay = 1;
    // A title whose netplay profile shares a loading option lists only that feature in the lobby.
    const DAREruNetplayProfile* profile = psx_mod_netplay_profile();
    info->lobby_view_changed = profile && profile->loading_plugin ? launcher_lobby_view_changed : nullptr;
    // Each fill switches netplay off for the disc check. Code that offers netplay must turn it on
    // after this call.
    launcher_disc_set_netplay_available(false);
}

void launcher_settings_from_video(const PsxHostVideoSettings& cur, VantorLauncherCSettings* out) {
    if (!out) return;
    out->fullscreen = cur.fullscreen;
    out->renderer_index = cur.renderer;
    out->frame_generation = cur.frame_generation;
    out->render_thread = cur.render_thread;
    out->present_thread = cur.present_thread;
    out->pad_mode[0] = 1;  // analog
}

PsxHostVideoSettings launcher_settings_to_video(const VantorLauncherCSettings& in, const PsxHostVideoSettings& cur) {
    // Starts from the current settings, so video options the launcher does not carry keep their
    // values.
    PsxHostVideoSettings want = cur;
    // The launcher knows only on and off, while the runtime's value may be another nonzero mode.
    // With 2 in use, "on" keeps 2; from 0 it becomes 1; "off" always gives 0.
    want.fullscreen = in.fullscreen == 0 ? 0 : (cur.fullscreen != 0 ? cur.fullscreen : 1);
    want.renderer = in.renderer_index;
    want.frame_generation = in.frame_generation != 0;
    want.render_thread = in.render_thread != 0;
    want.present_thread = in.present_thread != 0;
    return want;
}

extern "C" int ae_memcard_inspect(const char* path, VantorLauncherCMemcard* out) {
    if (!path || !*path || !out) return 0;
    MemcardSummary s{};
    // The record is cleared only after the card was read, so a failed call returns 0 and leaves
    // the caller's previous contents alone.
    if (memcard_summary_path(path, &s) != 0) return 0;
    std::memset(out, 0, sizeof *out);
    out->formatted = s.formatted ? 1 : 0;
    out->used_blocks = static_cast<int32_t>(s.used_blocks);
    // Copies as many bytes as the record's array holds, so the summary's array must be at least
    // that large and have the same element size.
    std::memcpy(out->block_used, s.used, sizeof out->block_used);
    return 1;
}

// Combines the Select-button set with one shortcut the title puts on a button of its own. With
// direct 2 and button 8, slot 2 becomes 1000 + 256 = 1256 and title_shortcut is 3; the other slots
// keep what the Select set gave them, or 0.
HostShortcutDefaults launcher_shortcut_defaults(bool select_shortcuts, int direct, int button) {
    HostShortcutDefaults d{};
    if (select_shortcuts) {
        d.pad[0] = kPadHotkeyDefaultRewind;
        d.pad[1] = kPadHotkeyDefaultSaveStateMenu;
        d.pad[2] = kPadHotkeyDefaultFastForward;
    }
    // Both ranges guard what follows: direct indexes the four pad slots and button is a shift
    // count. Values outside, such as -1, mean that the title names no shortcut.
    const bool named = direct >= 0 && direct <= 3 && button >= 0 && button < 26;
    if (named) {
        d.pad[direct] = 1000 + (1 << button);
        d.title_shortcut = direct + 1;
    }
    // False only for the plain Select set, where the caller passes null. With the Select set off
    // and nothing named it is true, so four zeros are handed over and the shortcuts start
    // unassigned.
    d.handed_over = named || !select_shortcuts;
    return d;
}

// Lets through 0, 1 to 26, 100 to 111 and everything above 1000; 27 or a negative value yields the
// fallback, which is not checked itself. Exactly 1000 is rejected because it would be a button
// mask with no button in it, while 1256 (button 8) passes.
int32_t launcher_pad_hotkey_code(int32_t v, int32_t fallback) {
    if (v == 0 || (v >= 1 && v <= 26) || (v >= 100 && v <= 111) || v > 1000) return v;
    return fallback;
}

// Maps the runtime's 0, -1 and 2 to the codes 2, 3 and 4; everything else becomes 1.
// launcher_vsync_from_code is the inverse, so a change to one table must be made in the other.
int32_t launcher_vsync_code(int v) {
    switch (v) {
    case 0: return 2;
    case -1: return 3;
    case 2: return 4;
    default: return 1;
    }
}

int launcher_vsync_from_code(int32_t code, int current) {
    switch (code) {
    case 1: return 1;
    case 2: return 0;
    case 3: return -1;
    case 4: return 2;
    // An unknown code, 0 included, changes nothing: the player's present setting is kept.
    default: return current;
    }
}

int32_t launcher_fast_forward_tenths(double speed) {
    // Infinity and NaN are caught first, as rounding them to an integer has no defined result.
    // Halves round away from zero: 1.25 becomes 12.5 and then 13.
    return std::isfinite(speed) ? static_cast<int32_t>(std::lround(speed * 10.0)) : 0;
}

// Dividing by 10.0 keeps the fraction, so 25 gives 2.5; the result then passes through the
// preference function rather than being used directly.
double launcher_fast_forward_from_tenths(int32_t tenths) { return psx_fast_forward_preference(tenths / 10.0); }

int32_t launcher_aspect_code(int num, int den) {
    if (num == 16 && den == 9) return 1;
    // Cross-multiplying compares ratios without rounding, so 7:3 counts as 21:9 (7 * 9 = 3 * 21 =
    // 63). The 64-bit products cannot overflow, and den > 0 keeps 0:0 from matching as 0 = 0.
    if (den > 0 && static_cast<int64_t>(num) * 9 == static_cast<int64_t>(den) * 21) return 2;
    return 0;
}

// Code 1 gives 16:9, code 2 gives 21:9 and every other code gives 4:3. Both pointers are written
// without a test, so neither may be null.
void launcher_aspect_from_code(int32_t code, int* num, int* den) {
    *num = code == 1 ? 16 : code == 2 ? 21 : 4;
    *den = code == 1 || code == 2 ? 9 : 3;
}

int32_t launcher_deadzone_percent(int dz) {
    // Adding 16383, about half the divisor, rounds to the nearest percent. That undoes the
    // truncation of the way back: 10 percent becomes 3276, and (327600 + 16383) / 32767 is 10
    // again, where plain division would give 9.
    return static_cast<int32_t>((static_cast<int64_t>(dz) * 100 + 16383) / 32767);
}

int launcher_deadzone_from_percent(int32_t pct) { return static_cast<int>(static_cast<int64_t>(pct) * 32767 / 100); }

int32_t launcher_window_scale(int width) {
    // Counts whole multiples of 320 and holds the result within 1 to 4: 800 gives 2, 100 gives 0
    // and so 1, 1920 gives 6 and so 4.
    const int s = width / 320;
    return s < 1 ? 1 : (s > 4 ? 4 : s);
}

// The table is static, so the returned pointer stays valid after the call. count is written
// without a test and must not be null.
const PsxStateRecord* launcher_exchange_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_exchange.title_shortcuts", s_title_shortcuts, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("launcher_exchange.title_offers", s_title_offers, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("launcher_exchange.config_ini", g_vui_config_ini_path, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("launcher_exchange.keybinds", g_vui_keybinds_path, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
