// Launcher model: initialisation from the host's records, commit, views, defaults, the game-file
// and disc selection with its verification, the setup sidecars, BIOS status and memory cards.
// Main thread only; the background job lives in launcher_prepare.
#include "launcher/model/launcher_model.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "launcher/model/launcher_cartridge.h"
#include "launcher/model/launcher_memcard_read.h"
#include "launcher/model/launcher_netplay_model.h"
#include "launcher/model/launcher_paks.h"
#include "launcher/model/launcher_settings.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

namespace {
// Panel lists (ids of the panel registry) and file patterns of the profiles.
const char* const kCtrlPanels[] = {"controller_config", nullptr};
// The panel lists end in nullptr because the profile carries no count for them. A list without its
// terminator would be read past its end.
const char* const kDashGameCtrl[] = {"game", "controller", nullptr};
const char* const kDashPsx[] = {"game", "controller", "save", nullptr};
const char* const kDashN64[] = {"game", "controller", "tpak", nullptr};
const char* const kDashNds[] = {"game", "controller", "identity", nullptr};
const char* const kSetPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kSetVah[] = {"video", "audio", "hotkeys", nullptr};
const char* const kSetVa[] = {"video", "audio", nullptr};
const char* const kSetGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
const char* const kSetVas[] = {"video", "audio", "system", nullptr};
const char* const kSetVai[] = {"video", "audio", "input", nullptr};
// The product also opens single-track images (.iso, .img), so its picker offers them too.
const char* const kPatPsx[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
// The pattern lists have no terminator: their length stands beside them in the profile row, so a
// pattern added here needs the count there raised too. These four go with the 4 in the snes row.
const char* const kPatSnes[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
const char* const kPatN64[] = {"*.z64", "*.n64", "*.v64"};
const char* const kPatGen[] = {"*.bin", "*.md", "*.gen", "*.smd"};
const char* const kPatGba[] = {"*.gba", "*.agb", "*.bin"};
const char* const kPatNes[] = {"*.nes"};
const char* const kPatGb[] = {"*.gb", "*.gbc", "*.sgb"};
const char* const kPatNds[] = {"*.nds", "*.srl"};
const char* const kPatVb[] = {"*.vb", "*.vboy", "*.bin"};
// Inputs in the order of each profile's binding store (the generic store serves twelve).
const char* const kInPsx[] = {"Up",         "Down",         "Left",         "Right",        "Triangle",
                              "Circle",     "Cross",        "Square",       "L1",           "L2",
                              "R1",         "R2",           "L3",           "R3",           "Start",
                              "Select",     "L-Stick Up",   "L-Stick Down", "L-Stick Left", "L-Stick Right",
                              "R-Stick Up", "R-Stick Down", "R-Stick Left", "R-Stick Right"};
const char* const kInGeneric[] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
const char* const kInGba[] = {"Up", "Down", "Left", "Right", "A", "B", "L", "R", "Start", "Select"};
const char* const kInSmall[] = {"Up", "Down", "Left", "Right", "A", "B", "Start", "Select"};
const char* const kInGenesis[] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};
const char* const kInN64[] = {"A",        "B",          "Z",          "Start",       "D-Pad Up", "D-Pad Down",
                              "D-Pad Left", "D-Pad Right", "L",        "R",           "C-Up",     "C-Down",
                              "C-Left",   "C-Right",    "Stick Up",   "Stick Down",  "Stick Left", "Stick Right"};
// Expands to two initialisers, the array and its element count, so the count in a profile row
// follows the list by itself: kInSmall gives 8.
#define LAUNCHER_INPUTS(t) t, int32_t(sizeof t / sizeof *t)
}  // namespace

// The rows are positional, so a new one has to give its values in the order in which the struct
// declares its fields, and the array size has to grow with it. The first row is also the fallback
// of profile_named, so moving it changes what an unknown id gets.
const LauncherSystemProfile launcher_system_profiles[11] = {
    {"psx", "PLAYSTATION", "Disc", 24, 8, 2, 2, 2, 1, 0x07FFC391u, 1, 1, kDashPsx, kSetPsx, kCtrlPanels, kPatPsx, 6,
     "Disc image (.cue .bin .img .iso .car .chd)", LAUNCHER_INPUTS(kInPsx), 2, 1, 0},
    {"snes", "SUPER NINTENDO", "ROM", 12, 2, 2, 0, 0, 0, 0xC7FFu, 0, 0, kDashGameCtrl, kSetVah, kCtrlPanels, kPatSnes,
     4, "SNES ROM (.sfc .smc .fig .swc)", LAUNCHER_INPUTS(kInGeneric), 1, 0, 0},
    {"n64", "NINTENDO 64", "ROM", 18, 4, 4, 0, 0, 0, 0, 0, 0, kDashN64, kSetVa, kCtrlPanels, kPatN64, 3,
     "N64 ROM (.z64 .n64 .v64)", LAUNCHER_INPUTS(kInN64), 1, 1, 0},
    {"genesis", "SEGA GENESIS", "ROM", 12, 4, 2, 2, 0, 0, 0, 0, 0, kDashGameCtrl, kSetVa, kCtrlPanels, kPatGen, 4,
     "Sega Genesis ROM (.bin/.md/.gen/.smd)", LAUNCHER_INPUTS(kInGenesis), 1, 1, 0},
    {"gba", "GAME BOY ADVANCE", "ROM", 10, 1, 1, 0, 0, 0, 0x3F5u, 0, 0, kDashGameCtrl, kSetGba, kCtrlPanels, kPatGba, 3,
     "Game Boy Advance ROM (.gba)", LAUNCHER_INPUTS(kInGba), 1, 0, 0},
    {"nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM", 8, 4, 2, 0, 0, 0, 0, 0, 0, kDashGameCtrl, kSetVas, kCtrlPanels,
     kPatNes, 1, "NES ROM (.nes)", LAUNCHER_INPUTS(kInSmall), 1, 0, 0},
    {"gb", "GAME BOY", "ROM", 8, 1, 1, 0, 0, 0, 0, 0, 0, kDashGameCtrl, kSetVas, kCtrlPanels, kPatGb, 3,
     "Game Boy ROM (.gb/.gbc)", LAUNCHER_INPUTS(kInSmall), 1, 0, 0},
    {"gbc", "GAME BOY COLOR", "ROM", 8, 1, 1, 0, 0, 0, 0, 0, 0, kDashGameCtrl, kSetVas, kCtrlPanels, kPatGb, 3,
     "Game Boy Color ROM (.gbc/.gb)", LAUNCHER_INPUTS(kInSmall), 1, 0, 0},
    {"nds", "NINTENDO DS", "ROM", 12, 1, 1, 0, 0, 0, 0, 0, 0, kDashNds, kSetVai, kCtrlPanels, kPatNds, 2,
     "Nintendo DS ROM (.nds .srl)", LAUNCHER_INPUTS(kInGeneric), 1, 0, 0},
    {"smsgg", "MASTER SYSTEM", "ROM", 12, 2, 2, 0, 0, 0, 0x7FFu, 0, 0, kDashGameCtrl, kSetVah, kCtrlPanels, nullptr, 0,
     nullptr, LAUNCHER_INPUTS(kInGeneric), 1, 0, 0},
    {"vb", "VIRTUAL BOY", "ROM", 14, 4, 1, 0, 0, 0, 0x7FFu, 0, 0, kDashGameCtrl, kSetVah, kCtrlPanels, kPatVb, 3,
     "Virtual Boy ROM (.vb .vboy .bin)", LAUNCHER_INPUTS(kInGeneric), 1, 0, 0},
};

namespace {

// Answers a reference that is valid for any id: one that matches no row gets the first row, psx.
const LauncherSystemProfile& profile_named(const char* id) {
    for (const LauncherSystemProfile& p : launcher_system_profiles)
        if (std::strcmp(p.id, id) == 0) return p;
    return launcher_system_profiles[0];
}

// Picks the console profile in two steps: the host's system name, compared whole and ignoring
// case, then a guess from what the host offers. "sega genesis" gives genesis; a name not in the
// table gives psx if the host offers, say, a renderer choice or uses a BIOS, else snes. Without a
// game description it is snes.
const LauncherSystemProfile* select_profile(const VantorLauncherCGameInfo* g) {
    if (!g) return &profile_named("snes");
    struct Alias {
        const char* name;
        const char* id;
    } static const aliases[] = {
        {"PLAYSTATION", "psx"},   {"SUPER NINTENDO", "snes"},   {"NINTENDO 64", "n64"},
        {"SEGA GENESIS", "genesis"}, {"genesis", "genesis"},   {"GAME BOY ADVANCE", "gba"},
        {"NINTENDO ENTERTAINMENT SYSTEM", "nes"}, {"nintendo", "nes"}, {"famicom", "nes"},
        {"FAMICOM DISK SYSTEM", "nes"}, {"GAME BOY COLOR", "gbc"}, {"GAME BOY", "gb"},
        {"NINTENDO DS", "nds"},   {"MASTER SYSTEM", "smsgg"},   {"VIRTUAL BOY", "vb"},
    };
    if (g->system_name)
        for (const Alias& a : aliases)
            if (lps_streq_ci(g->system_name, a.name)) return &profile_named(a.id);
    const bool console_like = g->offers_pad_modes || g->offers_window_size || g->offers_renderer ||
                              g->offers_internal_resolution || g->uses_bios;
    return &profile_named(console_like ? "psx" : "snes");
}

// Only a regular file counts: opened the ordinary way, a FIFO named here would stall the launcher.
bool file_opens(const char* path) {
    if (!path || !*path) return false;
    // The descriptor serves as a probe and is closed at once, so the answer holds for this moment;
    // a caller that later opens the file still has to handle a failure.
    const int fd = psx_open_regular_file(path);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A value outside the offered steps goes to a fixed one, not to the nearest: a depth of 120
// becomes 50, an interval of 10 becomes 15. Run-ahead is clamped instead, so 9 becomes 4.
void normalise_rewind_and_run_ahead(VantorLauncherCSettings& s) {
    const int d = s.rewind_depth;
    if (d != 50 && d != 100 && d != 150 && d != 200) s.rewind_depth = 50;
    const int i = s.rewind_interval;
    if (i != 1 && i != 4 && i != 8 && i != 12 && i != 15) s.rewind_interval = 15;
    s.run_ahead = clamp_int(s.run_ahead, 0, 4);
}

// The player's own choice wins over the roster's default path. `i` must be below disc_count; that
// also ensures m->game and its roster exist, since disc_count is counted from them.
const char* disc_effective_path(const LauncherModel* m, int i) {
    if (m->disc_chosen[i][0]) return m->disc_chosen[i];
    const VantorLauncherCDiscRosterEntry& e = m->game->disc_roster[i];
    return e.default_path ? e.default_path : "";
}

std::string first_line_of(const fs::path& p) {
    std::string line;
    // A remembered name is one short line; anything else (a FIFO, a folder, a big file) holds none.
    if (!psx_read_regular_file(p.c_str(), line, nullptr, 64 * 1024)) return {};
    // Without a newline find() gives npos, the largest size_t, and the minimum then keeps the
    // whole text.
    line.resize(std::min(line.size(), line.find('\n')));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

// A remembered file: a bare name is looked up in the working folder, then beside the executable.
bool cached_rom_name(const char* name, char* out, size_t size) {
    fs::path candidates[2] = {fs::path(name), {}};
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // A name with a slash in it is tried as given and nowhere else; the second candidate then
    // stays empty and is skipped below.
    if (!ec && std::strchr(name, '/') == nullptr) candidates[1] = self.parent_path() / name;
    for (const fs::path& c : candidates) {
        if (c.empty()) continue;
        const std::string line = first_line_of(c);
        // The remembered file has to open as well. A stale line in the working folder therefore
        // does not hide a good one beside the executable.
        if (!line.empty() && file_opens(line.c_str())) {
            lm_copy_text(out, size, line.c_str());
            return true;
        }
    }
    return false;
}

void run_verify(LauncherModel* m);

}  // namespace

// Null equals nothing, not even another null. The loop stops at the end of the shorter text, and
// the last comparison is true only if both end there: "gb" and "gbc" differ.
bool lps_streq_ci(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

// Copies what fits and terminates it; a null source empties the buffer. With a size of 8, a text
// of ten characters keeps its first seven.
void lm_copy_text(char* dst, size_t size, const char* src) {
    if (!dst || size == 0) return;
    if (!src) src = "";
    const size_t n = std::min(std::strlen(src), size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Builds the model in an order that matters: the host's facts, then the settings brought into
// range, then the profile, then the game file, because launcher_model_set_rom reads the profile
// and the disc count without testing for them. `settings` is copied, while `g` is kept as a
// pointer and read throughout, so it has to outlive the model.
void launcher_model_init(LauncherModel* m, const VantorLauncherCSettings* settings,
                         const VantorLauncherCGameInfo* g, const char* initial_path) {
    if (!m) return;
    std::memset(static_cast<void*>(m), 0, sizeof *m);
    m->game = g;
    // After the wipe, zero would mean the first disc and the first start entry; -1 says that none
    // is chosen.
    m->disc_selected = -1;
    m->start_selected = -1;
    m->prep_progress = -1.0f;
    if (g) {
        m->mod_provider = g->mod_provider;
        m->title = g->title ? g->title : "Unknown Game";
        m->region = g->region ? g->region : "";
        m->system_name = g->system_name;
        m->rom_cache_name = (g->rom_cache_name && *g->rom_cache_name) ? g->rom_cache_name : "rom.cfg";
        m->media_noun = g->media_noun ? g->media_noun : "ROM";
        m->boxart_path = g->boxart_path && *g->boxart_path ? g->boxart_path : "assets/img/boxart.tga";
        // A host that states no player count gets two seats. The result is cut again further down
        // to what the console's profile allows.
        m->seat_count = g->max_players == 0 ? 2 : clamp_int(g->max_players, 1, 8);
        m->disc_verify = g->disc_verify;
        m->memcard_inspect = g->memcard_inspect;
        m->bios_verify = g->bios_verify;
        m->setup_available = g->setup_available;
        m->generate_chains_rebuild = g->generate_chains_rebuild;
        m->build_restarts = g->build_restarts;
        m->generate_required = g->generate_required;
        m->rebuild_available = g->rebuild_available;
        m->regional_locked = g->regional_locked;
        m->uses_bios = g->uses_bios;
        m->password_save_size = g->password_slot;
        if (g->disc_roster && g->disc_roster_count > 0) {
            // Counting stops at the first entry without a default path, because the discs are
            // addressed by index with no gaps: a roster of three whose second path is empty gives
            // one disc.
            while (m->disc_count < LAUNCHER_MAX_DISCS && m->disc_count < g->disc_roster_count &&
                   g->disc_roster[m->disc_count].default_path && *g->disc_roster[m->disc_count].default_path)
                m->disc_count++;
        }
        if (g->config_ini_path) {
            const char* cut = std::strrchr(g->config_ini_path, '/');
            const char* cut2 = std::strrchr(g->config_ini_path, '\\');
            // The later of the two separators ends the folder, and it is kept in the copy:
            // "/a/b/config.ini" gives "/a/b/". The wipe above supplies the terminator. A folder
            // over 511 bytes leaves user_dir empty.
            if (cut2 && (!cut || cut2 > cut)) cut = cut2;
            if (cut && static_cast<size_t>(cut - g->config_ini_path + 1) <= 511) {
                std::memcpy(m->user_dir, g->config_ini_path, static_cast<size_t>(cut - g->config_ini_path + 1));
            }
        }
    } else {
        m->title = "Unknown Game";
        m->region = "";
        m->rom_cache_name = "rom.cfg";
        m->media_noun = "ROM";
        m->boxart_path = "assets/img/boxart.tga";
        m->seat_count = 2;
    }
    if (settings) m->settings = *settings;
    VantorLauncherCSettings& s = m->settings;
    s.netplay_role = 0;
    launcher_netplay_model_init(m);
    // The settings count discs from 1 and the model from 0. With two discs, a stored 0 (nothing
    // chosen) gives index 0, and a stored 5 gives index 1.
    if (m->disc_count > 0)
        m->disc_selected = clamp_int(s.disc_selected - 1, 0, m->disc_count - 1);
    normalise_rewind_and_run_ahead(s);
    // A patch cannot be on without a file. The path itself is dropped only when the game offers no
    // patching; otherwise an empty path just switches it off.
    if (!(g && g->offers_rom_patch) || !s.rom_patch_path[0]) {
        s.rom_patch_enabled = 0;
        if (!(g && g->offers_rom_patch)) s.rom_patch_path[0] = '\0';
    }
    s.rom_patch_output[0] = s.rom_patch_sha1[0] = s.rom_patch_kind[0] = '\0';
    s.fast_forward_mode = s.fast_forward_mode ? 1 : 0;
    // The bounds are repaired before the speed, so that the maximum is not below the minimum: a
    // host that gives a minimum of 3 and no maximum gets 3 for both. With no bounds given both are
    // 2, and a stored speed of 8 becomes 2.
    int ff_min = g && g->fast_forward_min >= 1 ? g->fast_forward_min : 2;
    int ff_max = g && g->fast_forward_max >= ff_min ? g->fast_forward_max : ff_min;
    if (s.fast_forward_speed < 1) s.fast_forward_speed = ff_min;
    s.fast_forward_speed = clamp_int(s.fast_forward_speed, ff_min, ff_max);
    if (g && g->hotkey_key_defaults && g->hotkey_pad_defaults) {
        const int n = clamp_int(g->host_shortcut_count, 0, 8);
        for (int i = 0; i < n; ++i) {
            // Zero stands for a shortcut with no binding and takes the host's default; a binding
            // the player made stays. Keys and pad buttons are filled separately.
            if (s.hotkey_keys[i] == 0) s.hotkey_keys[i] = g->hotkey_key_defaults[i];
            if (s.hotkey_pads[i] == 0) s.hotkey_pads[i] = g->hotkey_pad_defaults[i];
        }
    }
    if (g && g->offers_sharp_fractional) {
        s.linear_filter = s.linear_filter ? 1 : 0;
        // The two filters exclude each other, and the linear one wins when both are stored as on.
        if (s.linear_filter) s.sharp_fractional = 0;
    }
    if (g && g->offers_frame_blend) s.frame_blend = s.frame_blend ? 1 : 0;
    if (!(g && g->offers_record_replay) || s.record_replay < 0) s.record_replay = 0;
    if (g && g->offers_deadzone_pct) {
        // The integer division rounds down to a step of five before the clamp: 23 becomes 20, and
        // 63 becomes 60 and then 50. The first pad's value is used for both.
        const int dz = clamp_int(s.deadzone[0] / 5 * 5, 0, 50);
        s.deadzone[0] = s.deadzone[1] = dz;
    }
    if (g && g->defaults_settings) {
        // Kept as the host gave them, without the repairs made to the live settings;
        // launcher_model_restore_defaults normalises rewind and run-ahead when it puts them back.
        m->defaults = *g->defaults_settings;
        m->has_defaults = 1;
    }
    for (int i = 0; i < 2; ++i) s.memcard_enable[i] = s.memcard_enable[i] >= 0 ? 1 : 0;
    launcher_model_apply_renderer_settings(m);
    launcher_model_apply_internal_resolution_settings(m);
    m->profile = select_profile(g);
    m->seat_count = clamp_int(m->seat_count, 1, m->profile->players);

    // The starting game file.
    char start[512] = {0};
    // A regionally locked game takes the host's path as it is, even if it does not open, and no
    // remembered file replaces it.
    if (m->regional_locked) {
        lm_copy_text(start, sizeof start, initial_path);
    } else if (file_opens(initial_path)) {
        lm_copy_text(start, sizeof start, initial_path);
    } else if (!cached_rom_name(m->rom_cache_name, start, sizeof start) &&
               !(std::strcmp(m->rom_cache_name, "rom.cfg") != 0 && cached_rom_name("rom.cfg", start, sizeof start)) &&
               std::strcmp(m->rom_cache_name, "disc.cfg") != 0) {
        // The last name tried, after the host's path, the game's own cache name and rom.cfg have
        // all given nothing. The conditions above pass over a name that was already tried, so a
        // game whose cache name is disc.cfg does not come here.
        cached_rom_name("disc.cfg", start, sizeof start);
    }
    if (start[0]) launcher_model_set_rom(m, start);
    for (int slot = 0; slot < 2; ++slot) launcher_model_set_memcard_path(m, slot, s.memcard_path[slot]);
    if (g) {
        if (g->toolchain_is_ready && m->rebuild_available) m->toolchain_ready = g->toolchain_is_ready() ? 1 : 0;
        if (g->toolchain_update_available && m->rebuild_available)
            m->toolchain_update_available =
                g->toolchain_update_available(m->toolchain_update_label, sizeof m->toolchain_update_label,
                                              m->toolchain_update_detail, sizeof m->toolchain_update_detail)
                    ? 1
                    : 0;
        // A setup host that found nothing to generate with still opens the wizard, to say so.
        if (m->generate_required && (m->setup_available || g->setup_host_attached)) m->wizard_open = 1;
    }
    // Needed here as well as in launcher_model_set_rom, which was not called when no game file was
    // found and which asks for the BIOS only on consoles that use one.
    launcher_model_refresh_bios(m);
    launcher_model_password_reload(m);
    for (int port = 0; port < 4; ++port) launcher_model_inspect_tpak(m, port);
}

bool launcher_model_resume_mode(const LauncherModel* m) { return m && m->game && m->game->resume_mode; }

bool launcher_model_dashboard_tabbed(const LauncherModel* m) {
    return m && m->profile && m->profile->dashboard_tabbed;
}

// Hands the settings back to the host and, for a cartridge game, remembers the file for the next
// start. `host` may be null; the game file is then still remembered.
void launcher_model_commit(LauncherModel* m, VantorLauncherCSettings* host) {
    if (!m) return;
    if (host) *host = m->settings;
    lm_persist_cart_rom(m);
}

void lm_persist_cart_rom(const LauncherModel* m) {
    // A disc console, a setup back end or a roster remember their choices through the setup
    // sidecars instead; a file that failed its fingerprints is not worth remembering.
    if (!m || !m->profile || m->profile->requires_verified_media) return;
    if ((m->game && m->game->setup_host_attached) || m->disc_count > 1) return;
    if (!m->rom_selected || !file_opens(m->rom_path)) return;
    // Where fingerprints are expected, state 1 (verified) is required. A game without fingerprints
    // is remembered unchecked.
    if (launcher_model_rom_has_fingerprint(m) && m->rom_state != 1) return;
    std::error_code ec;
    // Stored as an absolute path, so that the line still finds the file when the next start has
    // another working folder.
    const fs::path full = fs::absolute(m->rom_path, ec);
    if (ec) return;
    const fs::path cwd = fs::current_path(ec);
    if (!ec) launcher_write_line_file((cwd / m->rom_cache_name).c_str(), full.c_str());
    // A second copy goes beside the executable, the other place cached_rom_name looks in, unless
    // that is the working folder already written.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && self.parent_path() != cwd)
        launcher_write_line_file((self.parent_path() / m->rom_cache_name).c_str(), full.c_str());
}

void launcher_model_set_view(LauncherModel* m, int view) {
    if (!m || view < 0 || view > 9) return;
    // Leaving view 3 drops the request for the lobby list, so coming back starts without one.
    if (m->view == 3 && view != 3) m->net.lobby_list_requested = 0;
    // The host hears when the lobby view (7) comes and goes: its mod list may narrow meanwhile.
    const bool lobby_was = m->view == 7, lobby_now = view == 7;
    m->view = view;
    if (lobby_was != lobby_now && m->game && m->game->lobby_view_changed) m->game->lobby_view_changed(lobby_now ? 1 : 0);
}

void launcher_model_open_config(LauncherModel* m, int tab) {
    if (!m) return;
    m->controller_tab = clamp_int(tab, 0, 7);
    // Goes through launcher_model_set_view rather than setting the field, so that what happens on
    // leaving a view still happens.
    launcher_model_set_view(m, 2);
}

bool launcher_model_can_restore_defaults(const LauncherModel* m) { return m && m->has_defaults; }

// Raises only the question; the settings change when launcher_model_restore_defaults is called,
// which also lowers this flag.
void launcher_model_request_restore_defaults(LauncherModel* m) {
    if (m && m->has_defaults) m->restore_defaults_confirm = 1;
}

void launcher_model_restore_defaults(LauncherModel* m) {
    if (!m || !m->has_defaults) return;
    // The dialog promises the chosen files stay: the cards and the BIOS are kept with the replay
    // switch, whatever the defaults were taken with.
    const VantorLauncherCSettings kept = m->settings;
    // Everything is overwritten first and the kept fields are put back after it, so a new setting
    // goes to its default unless it is added to the lines below.
    m->settings = m->defaults;
    m->settings.record_replay = kept.record_replay;
    std::memcpy(m->settings.memcard_path, kept.memcard_path, sizeof kept.memcard_path);
    std::memcpy(m->settings.bios_path, kept.bios_path, sizeof kept.bios_path);
    // The loaded game file does not change here, so the disc number has to stay with it.
    m->settings.disc_selected = kept.disc_selected;
    normalise_rewind_and_run_ahead(m->settings);
    if (m->game && m->game->restore_saved_defaults) m->game->restore_saved_defaults();
    m->restore_defaults_confirm = 0;
}

// Answers how far to scroll, positive for down, 0 when the item is in view. An item of 90 to 130
// in a view of 0 to 100 with margin 10 gives 40. An item of 20 to 130 would also need 40, but gets
// 10, because more would push its top out of the view. A tall item whose top is already at or
// above the edge stays where it is.
float launcher_model_scroll_into_view(float item_top, float item_bottom, float view_top, float view_bottom,
                                      float margin) {
    const float bottom = item_bottom + margin, top = item_top - margin;
    if (bottom > view_bottom) {
        const float down = bottom - view_bottom, room = top - view_top;
        if (room > 0) return down < room ? down : room;
        return 0.0f;
    }
    if (top < view_top) return top - view_top;
    return 0.0f;
}

// Replaces the game file and everything derived from it: names, size, identification, disc
// selection, verdict and BIOS status. Old results are cleared before the new file is looked at, so
// none of them can be shown for the wrong file. A null or empty path unloads. m->profile must be
// set.
void launcher_model_set_rom(LauncherModel* m, const char* path) {
    if (!m) return;
    // Under the regional lock the first file is accepted and a different one is then ignored. The
    // same path goes through, which checks the file again.
    if (m->regional_locked && m->rom_selected && (!path || std::strcmp(path, m->rom_path) != 0)) return;
    // Both facts are taken before the path and the verdict are overwritten; the end of the method
    // compares them with the new result.
    const bool same = path && m->rom_selected && std::strcmp(path, m->rom_path) == 0;
    const bool was_refused = m->verify.verdict == 3;
    m->rom_state = 0;
    m->rom_message[0] = '\0';
    m->rom_sha256[0] = m->rom_sha1[0] = m->rom_crc32_text[0] = m->rom_identified_as[0] = '\0';
    m->disc_note[0] = '\0';
    m->disc_note_countdown = 0;
    if (!path || !*path) {
        m->rom_selected = 0;
        m->rom_path[0] = '\0';
        lm_copy_text(m->rom_file_name, sizeof m->rom_file_name, "(none)");
        lm_copy_text(m->rom_size_text, sizeof m->rom_size_text, "--");
    } else {
        m->rom_selected = 1;
        lm_copy_text(m->rom_path, sizeof m->rom_path, path);
        const char* name = std::strrchr(path, '/');
        lm_copy_text(m->rom_file_name, sizeof m->rom_file_name, name ? name + 1 : path);
        std::error_code ec;
        const auto n = fs::file_size(path, ec);
        // The second number is megabits: a shift by 17 is a multiplication by 8 and a division by
        // 1048576. A file of 4194304 bytes reads "4.00 MB (32 Mbit)".
        if (!ec && n > 0)
            std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "%.2f MB (%ld Mbit)",
                          static_cast<double>(n) / 1048576.0, static_cast<long>(n >> 17));
        else
            lm_copy_text(m->rom_size_text, sizeof m->rom_size_text, "--");
        if (!m->profile->requires_verified_media) lm_identify_cart_rom(m);
    }
    if (m->disc_count > 0 && m->rom_selected) {
        // Roster matching by the stem of the last component.
        auto stem = [](const char* p) {
            std::string s = fs::path(p).stem().string();
            for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        // Folder, extension and case are left out of the comparison, so "/games/Title (Disc
        // 2).cue" finds a roster entry "discs/title (disc 2).bin".
        const std::string want = stem(path);
        int hit = -1, hits = 0;
        for (int i = 0; i < m->disc_count; ++i)
            if (stem(disc_effective_path(m, i)) == want) hit = i, ++hits;
        // One match moves the selection to that disc. With no match, or several, the name does not
        // tell which disc it is, and the path becomes the player's choice for the disc already
        // selected.
        if (hits == 1)
            m->disc_selected = hit;
        else
            lm_copy_text(m->disc_chosen[m->disc_selected], sizeof m->disc_chosen[0], path);
        m->settings.disc_selected = m->disc_selected + 1;
    }
    if (m->profile->requires_verified_media) run_verify(m);
    // The mark set by the setup lasts only while the same file is refused again. Another file, or
    // a better verdict for this one, clears it.
    if (!(same && was_refused && m->verify.verdict == 3)) m->disc_refused_by_setup = 0;
    if (m->uses_bios) launcher_model_refresh_bios(m);
    launcher_model_msu1_offer(m);
}

const char* launcher_model_rom_path(const LauncherModel* m) { return m ? m->rom_path : ""; }

bool launcher_model_rom_verified(const LauncherModel* m) { return m && m->rom_selected && m->rom_state == 1; }

// Writes a one-line verdict on the file and returns snprintf's length, which can exceed what
// fitted in the buffer. The forms are indexed by rom_state, and a state outside 0 to 6 reads as 0.
int launcher_model_rom_headline(const LauncherModel* m, char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    buf[0] = '\0';
    if (!m) return 0;
    static const char* const forms[] = {"%s not recognized", "%s verified", "%s not verified", "Wrong %s",
                                        "%s not recognized", "Archive, not a %s", "%s unreadable"};
    const char* noun = m->media_noun ? m->media_noun : "ROM";
    const int st = m->rom_state >= 0 && m->rom_state <= 6 ? m->rom_state : 0;
    if (st == 0 && !m->rom_selected) return std::snprintf(buf, size, "No %s loaded", noun);
    // A disc is never identified by the file state; the host's disc check is what is known about
    // it. A readable disc that no serial is expected for is not "not recognized": nothing was
    // there to recognise it by.
    if (st == 0 && m->profile && m->profile->requires_verified_media && m->verify_answered) {
        const VantorLauncherCDiscVerify& v = m->verify;
        // "Verified" needs a confirmed serial on top of verdict 1; without it the disc is just
        // "readable". Verdict 3 says "Wrong" only when the disc was identified, for otherwise
        // there is nothing to call wrong.
        const char* form = v.verdict == 1   ? (v.serial_judgement == 1 ? "%s verified" : "%s readable")
                           : v.verdict == 2 ? "%s not verified"
                           : v.verdict == 3 && v.identified ? "Wrong %s"
                                                            : "%s not recognized";
        return std::snprintf(buf, size, form, noun);
    }
    return std::snprintf(buf, size, forms[st], noun);
}

int launcher_model_disc_count(const LauncherModel* m) { return m ? m->disc_count : 0; }

int launcher_model_disc_number(const LauncherModel* m, int i) {
    if (!m || i < 0 || i >= m->disc_count) return 0;
    const int n = m->game->disc_roster[i].disc_number;
    // An entry without a number of its own takes its position: index 0 becomes disc 1.
    return n > 0 ? n : i + 1;
}

bool launcher_model_disc_ready(const LauncherModel* m, int i) {
    return m && i >= 0 && i < m->disc_count && file_opens(disc_effective_path(m, i));
}

// Opens the file of each disc anew on every call, so the count follows files that come and go, at
// the price of disk access.
int launcher_model_discs_ready_count(const LauncherModel* m) {
    int n = 0;
    for (int i = 0; m && i < m->disc_count; ++i) n += launcher_model_disc_ready(m, i) ? 1 : 0;
    return n;
}

const char* launcher_model_disc_label(LauncherModel* m, int i) {
    if (!m || i < 0 || i >= m->disc_count) return "";
    const char* label = m->game->disc_roster[i].label;
    if (label && *label) return label;
    // The built label is stored in the model, one buffer per disc, so labels of several discs can
    // be held at the same time.
    std::snprintf(m->disc_label[i], sizeof m->disc_label[i], "Disc %d", launcher_model_disc_number(m, i));
    return m->disc_label[i];
}

const char* launcher_model_disc_suggested_name(const LauncherModel* m, int i) {
    if (!m || i < 0 || i >= m->disc_count || !m->game->disc_roster[i].default_path) return "";
    const char* p = m->game->disc_roster[i].default_path;
    const char* a = std::strrchr(p, '/');
    const char* b = std::strrchr(p, '\\');
    // Either kind of separator may come last: "discs\game.cue" gives "game.cue".
    if (b && (!a || b > a)) a = b;
    return a ? a + 1 : p;
}

namespace {

// Every "<word><sep><from>" in `path` (word compared ignoring case, number not followed by a
// digit) becomes the same word and separator followed by `to`; false when nothing was replaced.
bool replace_disc_number(std::string* path, const char* word, const char* sep, int from, int to) {
    // With "disc", " ", 1 and 2, "/g/Disc 1/Title (Disc 1).cue" becomes "/g/Disc 2/Title (Disc
    // 2).cue". Folders change along with the file name, since sets often keep each disc in its
    // own. `word` must be in lower case, as only the path's letters are folded.
    const std::string num = std::to_string(from);
    const size_t wl = std::strlen(word), sl = std::strlen(sep);
    std::string out;
    bool any = false;
    size_t i = 0;
    const std::string& p = *path;
    while (i < p.size()) {
        // The length test comes first because the comparisons below index up to the end of the
        // whole match.
        bool hit = i + wl + sl + num.size() <= p.size();
        for (size_t k = 0; hit && k < wl; ++k)
            hit = std::tolower(static_cast<unsigned char>(p[i + k])) == word[k];
        hit = hit && p.compare(i + wl, sl, sep) == 0 && p.compare(i + wl + sl, num.size(), num) == 0;
        const size_t end = i + wl + sl + num.size();
        // A digit after the number means another number: looking for 1 leaves "disc 12" alone.
        hit = hit && (end >= p.size() || !std::isdigit(static_cast<unsigned char>(p[end])));
        if (hit) {
            // Copied from the path and not from `word`, which keeps the original upper and lower
            // case.
            out.append(p, i, wl + sl);
            out += std::to_string(to);
            i = end;
            any = true;
        } else {
            out.push_back(p[i++]);
        }
    }
    if (any) *path = out;
    return any;
}

}  // namespace

// Guesses the other discs of a set from the first one that opens, by changing the number in its
// path, and returns how many were found. A guess is taken only if the file exists, so a path that
// numbers its discs in another way fills nothing.
int launcher_model_autofill_sibling_discs(LauncherModel* m) {
    if (!m || m->disc_count < 2) return 0;
    int model = -1;
    for (int i = 0; i < m->disc_count && model < 0; ++i)
        if (file_opens(disc_effective_path(m, i))) model = i;
    if (model < 0) return 0;
    const std::string base = disc_effective_path(m, model);
    const int from = launcher_model_disc_number(m, model);
    int filled = 0;
    for (int j = 0; j < m->disc_count; ++j) {
        const int to = launcher_model_disc_number(m, j);
        // A disc that already opens keeps its file, and one with the same number as the model
        // would only yield the model's own path.
        if (j == model || to == from || file_opens(disc_effective_path(m, j))) continue;
        bool done = false;
        for (const char* word : {"disc", "cd"}) {
            for (const char* sep : {" ", ""}) {
                std::string candidate = base;
                // 511 is the longest path taken, so that the stored copy is not a cut one that
                // names another file.
                if (replace_disc_number(&candidate, word, sep, from, to) && candidate.size() <= 511 &&
                    file_opens(candidate.c_str())) {
                    // For the selected disc this also loads and checks the file.
                    launcher_model_set_disc_path(m, j, candidate.c_str());
                    ++filled;
                    done = true;
                    break;
                }
            }
            if (done) break;
        }
    }
    return filled;
}

int launcher_model_disc_selected(const LauncherModel* m) {
    if (!m || m->disc_count == 0) return -1;
    return clamp_int(m->disc_selected, 0, m->disc_count - 1);
}

const char* launcher_model_disc_path(const LauncherModel* m, int i) {
    if (!m || i < 0 || i >= m->disc_count) return "";
    return disc_effective_path(m, i);
}

// Choosing the disc already selected does nothing, so it cannot be used to check a file again;
// launcher_model_set_rom does that.
void launcher_model_select_disc(LauncherModel* m, int i) {
    if (!m || i < 0 || i >= m->disc_count || i == m->disc_selected) return;
    // Set before the file is loaded: launcher_model_set_rom stores a path it cannot match under
    // the selected disc, and with the old index it would overwrite the choice of the disc being
    // left.
    m->disc_selected = i;
    m->settings.disc_selected = i + 1;
    if (m->start_selected >= 0) {
        const LauncherStartEntry& e = m->start_entries[m->start_selected];
        // A save state made on another disc is dropped. Replays and states without a disc number
        // stay chosen.
        if (e.kind == 1 && e.disc_number > 0 && e.disc_number != launcher_model_disc_number(m, i)) m->start_selected = -1;
    }
    // Copied, because the path may lie in disc_chosen, which launcher_model_set_rom may write to
    // while it still reads its argument.
    std::string p = disc_effective_path(m, i);
    launcher_model_set_rom(m, p.c_str());
}

void launcher_model_set_disc_path(LauncherModel* m, int i, const char* path) {
    if (!m || i < 0 || i >= m->disc_count) return;
    // An empty path removes the player's choice, and the roster's default path counts again.
    lm_copy_text(m->disc_chosen[i], sizeof m->disc_chosen[0], path);
    if (i == m->disc_selected) {
        std::string p = disc_effective_path(m, i);
        launcher_model_set_rom(m, p.c_str());
    }
}

bool launcher_model_disc_serial_ok(const LauncherModel* m) {
    // A serial that was read but not judged passes too; only judgement 2, a mismatch, fails.
    return m && m->verify.serial[0] && m->verify.serial_judgement != 2;
}

bool launcher_model_disc_serial_refused(const LauncherModel* m) {
    return m && m->rom_selected && m->verify.verdict == 3 && m->verify.serial_judgement == 2;
}

bool launcher_model_disc_tracks_text(const LauncherModel* m, char* buf, size_t size) {
    if (!buf || size == 0) return false;
    buf[0] = '\0';
    if (!m || !m->rom_selected || !m->game || !m->game->netplay_offered || !m->game->netplay_callbacks) return false;
    // Without a track count a dash is shown if the check left at least a detail text; with neither
    // the buffer stays empty and the answer is false.
    if (m->verify.track_count > 0) std::snprintf(buf, size, "%d", m->verify.track_count);
    else if (m->verify.detail[0]) std::snprintf(buf, size, "%s", "\xE2\x80\x94");
    return buf[0] != '\0';
}

// Answers true on two calls in a row for each new refusal: the first stores the text and sets the
// counter to 1, the second takes it to 0, and the third is false. A different text starts this
// again, and so does the same text after a time without refusal.
bool launcher_model_disc_note_reveal(LauncherModel* m) {
    if (!m) return false;
    char note[256];
    bool refused = false;
    launcher_model_disc_note(m, note, sizeof note, &refused);
    if (!refused) {
        m->disc_note_revealed[0] = '\0';
        m->disc_note_reveal_frames = 0;
        return false;
    }
    if (std::strcmp(note, m->disc_note_revealed) != 0) {
        std::snprintf(m->disc_note_revealed, sizeof m->disc_note_revealed, "%s", note);
        m->disc_note_reveal_frames = 1;
        return true;
    }
    if (m->disc_note_reveal_frames <= 0) return false;
    --m->disc_note_reveal_frames;
    return true;
}

const char* launcher_model_disc_note(const LauncherModel* m, char* buf, size_t size, bool* refused) {
    if (refused) *refused = false;
    if (!buf || size == 0) return "";
    buf[0] = '\0';
    if (!m || !m->rom_selected) return buf;
    const VantorLauncherCDiscVerify& v = m->verify;
    // A serial mismatch builds its own sentence from whichever serials are known and reports a
    // refusal. In every other case the host's detail text is passed on with `refused` false, even
    // under verdict 3.
    if (v.serial_judgement == 2 && (v.serial[0] || v.expected_serials[0])) {
        if (refused) *refused = true;
        if (v.serial[0] && v.expected_serials[0])
            std::snprintf(buf, size, "This disc is %s. This build needs %s.", v.serial, v.expected_serials);
        else if (v.serial[0])
            std::snprintf(buf, size, "This disc is %s. This build is made for another disc.", v.serial);
        else
            std::snprintf(buf, size, "No serial was found on this disc. This build needs %s.", v.expected_serials);
    } else {
        std::snprintf(buf, size, "%s", v.detail);
    }
    return buf;
}

void launcher_write_line_file(const char* path, const char* text) {
    if (!path || !*path) return;
    std::error_code ec;
    // An empty text removes the file, so nothing old is remembered in its place. Removing a file
    // that does not exist is no error here.
    if (!text || !*text) {
        fs::remove(path, ec);
        return;
    }
    // A sidecar that cannot be written is skipped: the next start remembers nothing.
    psx::atomic_write_file(path, std::string(text) + '\n');
}

void launcher_model_write_sidecars_in(const LauncherModel* m, const char* folder) {
    if (!m || !folder || !*folder) return;
    const fs::path dir(folder);
    std::string disc = m->rom_path;
    // For a set, disc.cfg gets one line per disc in roster order, with the paths of discs that do
    // not open among them, so that a line's position still tells the disc. If none opens, the
    // loaded path is written alone.
    if (m->disc_count > 1) {
        bool any = false;
        std::string lines;
        for (int i = 0; i < m->disc_count; ++i) {
            const char* p = disc_effective_path(m, i);
            if (file_opens(p)) any = true;
            lines += p;
            if (i + 1 < m->disc_count) lines += '\n';
        }
        if (any) disc = lines;
    }
    launcher_write_line_file((dir / m->rom_cache_name).c_str(), m->rom_path);
    // When the cache name is disc.cfg itself, the line above has written that file, and it is left
    // with the loaded path.
    if (std::strcmp(m->rom_cache_name, "disc.cfg") != 0) launcher_write_line_file((dir / "disc.cfg").c_str(), disc.c_str());
    // With no BIOS path chosen, bios.cfg is removed rather than left empty.
    launcher_write_line_file((dir / "bios.cfg").c_str(), m->uses_bios ? m->settings.bios_path : "");
}

// Writes the sidecars to the working folder, the executable's folder and the folder of a finished
// build, so that whichever is started next finds them, and then tells the host.
// skip_setup_sidecars leaves out the files alone; the host's callbacks still run.
void launcher_model_persist_setup_sidecars(LauncherModel* m) {
    if (!m) return;
    const VantorLauncherCGameInfo* g = m->game;
    if (!(g && g->skip_setup_sidecars)) {
        std::error_code ec;
        const fs::path cwd = fs::current_path(ec);
        if (!ec) launcher_model_write_sidecars_in(m, cwd.c_str());
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        if (!ec && self.parent_path() != cwd) launcher_model_write_sidecars_in(m, self.parent_path().c_str());
        if (m->build_output_path[0]) {
            const fs::path out = fs::path(m->build_output_path).parent_path();
            if (!out.empty() && out != cwd) launcher_model_write_sidecars_in(m, out.c_str());
        }
    }
    if (!g) return;
    const char* bios = m->uses_bios ? m->settings.bios_path : "";
    if (m->disc_count > 1 && g->persist_setup_discs) {
        // The array lives on this stack frame, so it is valid only during the callback. A set with
        // no list callback falls back to the single-file one, which hears just the loaded path.
        const char* discs[LAUNCHER_MAX_DISCS];
        for (int i = 0; i < m->disc_count; ++i) discs[i] = disc_effective_path(m, i);
        g->persist_setup_discs(g->persist_setup_user, discs, m->disc_count, bios);
    } else if (g->persist_setup) {
        g->persist_setup(g->persist_setup_user, m->rom_path, bios);
    }
}

// Answers a bit mask, not a count: bit 0 is the first block, so 0x0005 means that the first and
// third are in use. An uninspected card reads 0, the same as an empty one.
uint16_t launcher_model_memcard_blocks_used(const LauncherModel* m, int slot) {
    if (!m || slot < 0 || slot > 1 || !m->card_inspected[slot]) return 0;
    return m->card_used_blocks[slot];
}

void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path) {
    if (!m || slot < 0 || slot > 1) return;
    lm_copy_text(m->settings.memcard_path[slot], sizeof m->settings.memcard_path[0], path);
    // Cleared before the card is read, so a failed inspection leaves the slot unknown instead of
    // showing the previous card.
    m->card_fresh[slot] = m->card_inspected[slot] = m->card_formatted[slot] = 0;
    m->card_used_blocks[slot] = 0;
    if (!path || !*path) return;
    VantorLauncherCMemcard card;
    std::memset(&card, 0, sizeof card);
    // Without the host's inspector the card is read here: the counts come from the card itself.
    const int ok = m->memcard_inspect ? m->memcard_inspect(path, &card) : launcher_memcard_read(path, &card);
    if (!ok) return;
    uint16_t mask = 0;
    for (int i = 0; i < 15; ++i)
        if (card.block_used[i]) mask = static_cast<uint16_t>(mask | (1u << i));
    m->card_used_blocks[slot] = mask;
    // This says that an answer came, not that a card exists: launcher_memcard_read also answers 1
    // for a file it cannot open, which then shows as not formatted.
    m->card_inspected[slot] = 1;
    m->card_formatted[slot] = card.formatted ? 1 : 0;
}

void launcher_model_toggle_memcard(LauncherModel* m, int slot) {
    if (!m || slot < 0 || slot > 1) return;
    m->settings.memcard_enable[slot] = m->settings.memcard_enable[slot] == 0 ? 1 : 0;
}

namespace {

// Wipes the old verdict first and asks the host's check about the loaded file. Without an answer
// the verdict stays 0, which blocks PLAY on consoles that need a verified disc.
void run_verify(LauncherModel* m) {
    std::memset(&m->verify, 0, sizeof m->verify);
    m->verify_answered = 0;
    if (!m->rom_selected) return;
    if (m->disc_verify) {
        VantorLauncherCDiscVerify v;
        std::memset(&v, 0, sizeof v);
        if (m->disc_verify(m->rom_path, &v)) {
            // The exit action ends this run for the other region's build; while it is set,
            // launcher_model_launch_due does not start the game.
            if (v.regional_handover) {
                m->regional_handover = 1;
                m->exit_action = LAUNCHER_EXIT_QUIT;
            }
            // The host filled these buffers, and later code prints them as C strings, so each gets
            // a terminator in its last byte before the result is kept.
            v.serial[sizeof v.serial - 1] = v.region[sizeof v.region - 1] = '\0';
            v.fingerprint[sizeof v.fingerprint - 1] = v.detail[sizeof v.detail - 1] = '\0';
            v.expected_serials[sizeof v.expected_serials - 1] = '\0';
            m->verify = v;
            m->verify_answered = 1;
            return;
        }
    }
    // No answer: nothing is known about this disc, so no serial and no verdict are claimed.
    lm_copy_text(m->verify.detail, sizeof m->verify.detail,
                 m->disc_verify ? "The disc check gave no answer for this file."
                                : "This build has no disc check; the disc is not verified.");
}

}  // namespace
