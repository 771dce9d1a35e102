// game.toml, settings.toml and the memory-card folder at start-up. Runs on the main thread
// between the command line and the launcher decision; nothing here opens a window or touches a
// guest device.
#include "host/startup/startup_config.h"

#include "config/runtime_paths.h"
#include "config/user_settings.h"
#include "content/text_xlate.h"
#include "core/exe_text_bounds.h"
#include "config/game_options.h"
#include "config/projection_scale.h"
#include "exec/vsync_query_hle.h"
#include "exec/scheduler.h"
#include "host/disc/bios_select.h"
#include "mods/mod_launcher_provider.h"
#include "sio/sio.h"
#include "state/option_persistence.h"
#include "host/startup/startup_game_defaults.h"
#include "host/startup/startup_game_timing.h"
#include "host/startup/startup_session_values.h"
#include "host/disc/disc_roster.h"
#include "diag/crash_trace.h"
#include "host/disc/regional_build.h"
#include "host/disc/required_disc.h"
#include "host/disc/start_refusal.h"
#include "host/startup/startup_state.h"
#include "host/video/display_look.h"
#include "host/video/fov_scale.h"
#include "host/video/video_startup.h"
#include "host/video/video_resolution.h"
#include "launcher/shell/launcher_boot_timing.h"
#include "enhance/widescreen_split.h"
#include "platform/console.h"
#include "platform/env_switch.h"

#include <cstdio>
#include <cstdlib>
#include <climits>
#include <system_error>

namespace fs = std::filesystem;

// Carries the start from the parsed command line to a settled configuration, all of it held in one
// StartupSession. game.toml is found and loaded first, and its values go to the session and
// straight into the video, disc, input and scheduler layers. settings.toml then replaces what the
// player chose, except where the command line already decided. The memory-card folder is settled
// from both files and the command line, and the game-options file is armed inside that folder. The
// order matters: the settings step reads the loaded game and its disc list, and the options step
// needs the final folder.
fs::path startup_find_game_toml(const StartupSession& s) {
    if (s.cli.has_game) {
        fs::path p = s.cli.game_path;
        if (p.is_absolute()) return p;
        // When the search finds nothing, the path is handed back as typed. An empty result would
        // mean "no game.toml" to startup_read_game_toml, and the run would go on without the
        // configuration that was asked for.
        fs::path found = resolve_existing_runtime_path(s.cli.game_path.c_str(), s.argv0);
        return found.empty() ? p : found;
    }
    // A regional build reads the game.toml beside its own backend executable.
    if (!AmbertideV4::regional::state().profiles.empty())
        return AmbertideV4::regional::state().self.parent_path() / "game.toml";
    // A configuration specific to this executable comes before the plain game.toml, so the general
    // name is searched only when there is none.
    fs::path own = exe_specific_game_config(s.argv0);
    if (!own.empty()) return own;
    return resolve_existing_runtime_path("game.toml", s.argv0);
}

// game.toml's [netplay] local viewport: the split-screen view a match shows of this player.
void startup_apply_netplay_view(const AmbertideV4::GameConfig& g) {
    const bool split = g.local_viewport == "vertical_split";
    const std::string& a = g.local_viewport_aspect;
    // The fields are split, aspect and projection. For example "vertical_split", "21:9" and
    // "projection" give {1, 2, 1}; an aspect text that is not listed gives 0.
    const NetplayLocalViewport view = {split ? 1 : 0,
                                       a == "16:9" ? 1 : a == "21:9" ? 2 : a == "adaptive" ? 3 : a == "fixed" ? 4 : 0,
                                       g.local_viewport_renderer == "projection" ? 1 : 0};
    video_netplay_local_viewport_set(&view);
    gpu_ws_set_local_viewport_width_sites(g.local_viewport_width_sites.data(),
                                          static_cast<int>(g.local_viewport_width_sites.size()));
    // Native width is for a split view without the projection renderer, so the {1, 2, 1} case
    // passes false here and {1, 2, 0} passes true.
    gpu_ws_set_local_viewport_native_wide(split && !view.projection);
    gpu_ws_set_local_viewport_state_gate(g.local_viewport_state_addr, g.local_viewport_state_values.data(),
                                         static_cast<int>(g.local_viewport_state_values.size()));
}


int startup_read_game_toml(StartupSession& s) {
    s.game_toml = startup_find_game_toml(s);
    // Having no game.toml is not an error: the run goes on, and the later steps test s.game before
    // they use it.
    if (s.game_toml.empty()) return -1;
    std::error_code ec;
    // The regional path is built without looking at the disk, so its existence is tested here. A
    // --game path skips this test and is left to the loader. The error_code overload keeps a
    // file-system error from throwing outside the try block.
    if (!s.cli.has_game && !AmbertideV4::regional::state().profiles.empty() && !fs::is_regular_file(s.game_toml, ec)) {
        std::fprintf(stderr, "Missing regional backend game.toml\n");
        return 1;
    }
    try {
        s.game = AmbertideV4::load_game_config(s.game_toml);
    } catch (const std::exception& e) {
        const std::string path = s.game_toml.string();
        std::fprintf(stderr, "ambertide: failed to load --game %s: %s\n", path.c_str(), e.what());
        // Recorded only: the player gets no box for an unreadable configuration.
        const std::string message = "This program could not read its configuration file and cannot "
                                    "start.\n\n" + path + "\n\n" + e.what();
        psx_start_refusal_set("config_unreadable", "Configuration could not be read", message.c_str());
        psx_crash_trace_set_exit_origin("start_refused");
        return 1;
    }
    const AmbertideV4::GameConfig& g = *s.game;
    for (const std::string& w : g.warnings) std::fprintf(stderr, "%s: %s\n", g.config_path.string().c_str(), w.c_str());
    // What the disc checks compare with: the required original disc and the netplay expectation.
    AmbertideV4::required_disc_sha256() = g.required_disc_sha256;
    AmbertideV4::required_disc_fps() = g.required_disc_fps;
    // The current expectation is copied, changed and stored again, so a field that is not assigned
    // here keeps its value.
    AmbertideV4::NetplayDiscExpect expect = disc_roster().netplay_expect;
    expect.require_full_cue = g.require_cue;
    expect.track_count = g.required_tracks;
    // The lead-out number is stored either way; this flag says whether the configuration really
    // gave one.
    expect.check_leadout = g.has_required_leadout_lba;
    expect.leadout = (uint32_t)g.required_leadout_lba;
    expect.toc_fingerprint = g.required_disc_fp;
    disc_roster_set_netplay_expect(expect);
    startup_state_set_disc_set(g.discs, g.disc_serials, g.netplay_required_disc_fps, g.program_discs);
    startup_apply_netplay_view(g);
    // From here on disc numbers count within this subset, not within the whole set:
    // startup_apply_selected_disc clamps and looks up against it.
    s.program_discs = AmbertideV4::disc_roster_program_subset(g.discs, g.program_discs);
    if (!g.program_discs.empty())
        std::fprintf(stderr, "ambertide: program of a %zu-disc set; this build boots %zu of them "
                     "(first: set disc %d)\n", g.discs.size(), s.program_discs.size(),
                     g.program_discs.front());
    // The first disc of the subset is only the default; the disc path or the selected number in
    // settings.toml can still replace it.
    if (!s.program_discs.empty()) s.disc_path = s.program_discs.front().string();
    if (g.runtime.has_window_title) s.window_title = g.runtime.window_title;
    text_xlate_init(g.project_root.string().c_str(), g.runtime.language.c_str());
    // A negative port means the command line gave none. An explicit 0 is kept, so a port in
    // game.toml cannot turn the server back on.
    if (g.runtime.has_debug_port && s.cli.debug_port < 0) s.cli.debug_port = g.runtime.debug_port;
    // Only the presence of the two keys is looked at, so a key set to false brings up the notice
    // too.
    const bool tl = g.runtime.has_turbo_loads, otl = g.runtime.has_offer_turbo_loads;
    if (tl || otl)
        std::printf("ambertide: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load "
                    "acceleration is off unless the player enables the \"Fast Loading (host "
                    "pacing)\" mod. Remove the key from game.toml.\n",
                    tl ? "turbo_loads" : "", tl && otl ? " / " : "", otl ? "offer_turbo_loads" : "");
    if (g.runtime.turbo_audio_sink) psx_verbose_printf("ambertide: turbo_audio_sink enabled (opt-in)\n");
    startup_apply_idle_skip(g.runtime);
    for (uint32_t pc : g.event_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(pc);
    for (uint32_t pc : g.event_horizon_extra_sites) psx_vsync_query_hle_add_extra_event_horizon_site(pc);
    startup_apply_video_defaults(g.runtime);
    video_fov_take_game(psx_projection_scale_load_config(s.game_toml));
    startup_apply_cycle_scale(g.runtime);
    startup_apply_present_defaults(g.runtime);
    // A driver whose frame-buffer present misbehaves can still show the game through the CPU copy.
    if (psx_env_on("PSX_GL_FORCE_CPU_PRESENT")) video_window_set_gl_fbo_present(0);
    const AmbertideV4::RuntimeConfig& rt = g.runtime;
    startup_apply_controller_defaults(rt, s);
    // Port 2 becomes index 1; port 1, another number or a missing key gives 0.
    sio_set_multitap_port(rt.has_multitap_port && rt.multitap_port == 2 ? 1 : 0);
    if (rt.has_multitap_analog) sio_set_multitap_analog(rt.multitap_analog ? 1 : 0);
    sio_set_legacy_cfg(rt.legacy_pad_config ? 1 : 0);
    AmbertideV4::set_user_settings_install_root(g.project_root);
    AmbertideV4::mod_runtime_set_hide_hidden_features(rt.hide_hidden_mod_features);
    disc_bios_select_set_openbios_allowed(rt.openbios);
    psx_hle_scheduler_set_default(rt.hle_scheduler ? 1 : 0);
    uint32_t cfg_floor = 0;
    if (g.runtime.has_overlay_region_floor) cfg_floor = g.runtime.overlay_region_floor;
    // Both bounds start from the values in force, because the call below changes only those it has
    // a usable value for.
    uint32_t text_floor = exe_text_floor(), text_lo = exe_text_lo();
    startup_overlay_region_floor(g.load_address, g.text_size, cfg_floor, std::getenv("PSX_OVERLAY_REGION_FLOOR"),
                                 text_floor, text_lo);
    exe_text_set_bounds(text_lo, text_floor);
    psx_verbose_printf("ambertide: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
                       exe_text_floor(), exe_text_lo());
    if (!g.name.empty()) disc_select_set_game_name(g.name);
    psx_verbose_printf("ambertide: loaded game config %s (%s, %s)\n", s.game_toml.string().c_str(),
                       g.name.c_str(), g.id.c_str());
    launcher_boot_timing_mark("host:game_config_done");
    return -1;
}

void startup_overlay_region_floor(uint32_t load_address, uint32_t text_size, uint32_t config_floor,
                                  const char* env_value, uint32_t& floor, uint32_t& text_lo) {
    // Masking off the top three address bits turns a KSEG0 or KSEG1 address into a physical one. A
    // load address of 0x80010000 gives 0x10000, and with a text size of 0x5A800 the end, and so
    // the floor, is 0x6A800.
    const uint32_t lo = load_address & 0x1FFFFFFFu;
    const uint32_t end = (lo + text_size) & 0x1FFFFFFFu;
    if (end > 0x10000u) floor = end;
    // The comparison is strict: a program loaded at 0x80010000 leaves text_lo as it came in, while
    // one at 0x80018000 sets it to 0x18000 if the floor is higher. It uses the floor taken from
    // the executable, before either override.
    if (lo > 0x10000u && lo < floor) text_lo = lo;
    const uint32_t kBits = 0x1FFF0000u;  // bits 16..28: a floor inside RAM above the kernel
    // A value below 0x10000, such as 0 or 0x8000, has none of these bits and is ignored, so 0 can
    // stand for "not configured". 0x80070000 passes and becomes 0x70000.
    if (config_floor & kBits) floor = config_floor & 0x1FFFFFFFu;
    if (env_value && env_value[0]) {
        // Base 0 takes the radix from the prefix, so hexadecimal needs its 0x. "6A800" stops at
        // the letter and reads as 6, which the test below ignores.
        const uint32_t v = (uint32_t)std::strtoul(env_value, nullptr, 0);
        if (v & kBits) floor = v & 0x1FFFFFFFu;
    }
}

int startup_apply_settings_toml(StartupSession& s) {
    const fs::path path = exe_dir_from_argv(s.argv0) / "settings.toml";
    video_player_settings_set_path(path.string());
    s.settings = AmbertideV4::load_user_settings(path);
    if (s.settings.parse_failed) {
        // This build has no settings pages that would write a fresh file, so the message asks
        // the player to mend the file; earlier broken copies stay where they are.
        const fs::path bad =
            s.settings.not_a_file ? fs::path() : AmbertideV4::set_aside_settings_file(path);
        std::string msg = "settings.toml could not be read, so none of its settings were used "
                          "this run (renderer, BIOS/disc paths, everything):\n" +
                          s.settings.parse_problem + "\n\n";
        // The path is empty when settings.toml is not a file, or when setting it aside gave no new
        // path; the message must then name the original place.
        if (!bad.empty())
            msg += "The file was moved aside as:\n" + bad.string() +
                   "\n\nMend it and rename it back to settings.toml to use those settings again.";
        else
            msg += "The file was left where it is:\n" + path.string() +
                   "\n\nMend or remove it to use settings again.";
        launcher_warning("Settings file ignored", msg);
    } else if (!s.settings.refused_lines.empty()) {
        std::string msg = "settings.toml has lines that could not be read; their settings were not used this "
                          "run, every other setting was:\n";
        for (const std::string& line : s.settings.refused_lines) msg += line + "\n";
        msg += "\nMend those lines in " + path.string() +
               ", or set those options again from the launcher (the next save writes the file without them).";
        launcher_warning("Settings file partly read", msg);
    }
    const AmbertideV4::UserSettings& u = s.settings;
    for (const std::string& w : u.warnings) std::fprintf(stderr, "%s: %s\n", path.string().c_str(), w.c_str());
    // The has_ flags separate a missing key from a set one, so a key the player never wrote leaves
    // the value from game.toml standing.
    if (u.has_internal_resolution) video_resolution_take_setting(u.internal_resolution);
    // The player's language replaces the game's (the tables reload only for another one).
    if (u.has_language) text_xlate_set_language(u.language.c_str());
    if (u.has_fov_scale) video_fov_take_setting(u.fov_scale);
    // Runs after both the game's and the player's scale have been handed over.
    video_fov_apply_env();
    disc_start_set_interactive(startup_cli_interactive(s.cli, s.hidden_from_env,
                                                       u.has_skip_launcher && u.skip_launcher));
    if (u.has_renderer) {
        // Vulkan (2) is taken only when a loaded game offers it. Without a game.toml a saved 2
        // therefore becomes OpenGL (1), while the other values pass unchanged.
        if (u.renderer != 2 || (s.game && s.game->offer_vulkan)) {
            s.video_renderer = u.renderer;
        } else {
            s.video_renderer = 1;
            std::printf("ambertide: settings requested Vulkan, but this game does not offer "
                        "Vulkan in the launcher; using OpenGL.\n");
        }
    }
    if (u.boot_keys_ignored)
        std::printf("ambertide: settings.toml has fast_boot or bios_hle lines but no settings_format "
                    "= 2 line. The two lines are ignored and the game's own values are used. To "
                    "choose a value yourself, save the settings once in the launcher and add the "
                    "line again.\n");
    psx_crash_trace_note_settings(u.settings_format, 2, u.boot_keys_ignored ? 1 : 0);
    // A BIOS from the command line wins, and an empty setting counts as none. Setting bios_chosen
    // marks the saved path as a deliberate choice rather than the built-in default.
    if (u.has_bios_path && !u.bios_path.empty() && !s.cli.bios_chosen) {
        s.cli.bios_path = anchor_on_exe_dir(s.argv0, u.bios_path).string();
        s.cli.bios_chosen = true;
    }
    if (u.has_disc_path && !u.disc_path.empty() && !s.cli.has_disc)
        s.disc_path = resolve_persisted_disc_path(u.disc_path, exe_dir_from_argv(s.argv0)).string();
    // Must follow the disc path above: a selected number may replace that path, and without one
    // the number is derived from it.
    startup_apply_selected_disc(s);
    if (u.has_card1) s.card1 = anchor_card_path(s.argv0, u.card1);
    if (u.has_card2) s.card2 = anchor_card_path(s.argv0, u.card2);
    if (u.has_enable1) s.card1_enabled = u.enable1;
    if (u.has_enable2) s.card2_enabled = u.enable2;
    startup_session_settings_settle(s);
    return -1;
}

void startup_apply_selected_disc(StartupSession& s) {
    const AmbertideV4::UserSettings& u = s.settings;
    const size_t count = s.program_discs.size();
    // With three discs, 0 becomes 1, 7 becomes 3 and 2 stays. This happens before the return
    // below, so the number is clamped even when --disc decides which disc is used.
    if (count > 0 && u.has_selected)
        s.selected_disc = u.selected < 1 ? 1 : (size_t)u.selected > count ? (int)count : u.selected;
    if (s.cli.has_disc || count <= 1) return;
    if (u.has_selected) {
        // An empty result leaves the default disc in place.
        const fs::path picked = resolve_selected_disc(s.program_discs, s.selected_disc, s.disc_path);
        if (!picked.empty()) s.disc_path = normalize_disc_path_for_launch(picked).string();
    } else if (const int at = roster_index_for_disc(s.program_discs, s.disc_path); at >= 0) {
        // The roster index counts from 0 and the disc number from 1, so index 1 is disc 2. A disc
        // outside the roster leaves the number alone.
        s.selected_disc = at + 1;
    }
}

int startup_settle_memcard_dir(StartupSession& s) {
    if (s.game && s.game->runtime.has_memcard_dir)
        s.memcard_dir = anchor_card_path(s.argv0, s.game->runtime.memcard_dir);
    // Each later source overwrites the earlier one: game.toml, then settings.toml, then
    // --memcard-dir.
    if (s.settings.has_memcard_dir && !s.settings.memcard_dir.empty())
        s.memcard_dir = anchor_card_path(s.argv0, s.settings.memcard_dir);
    if (s.cli.has_memcard_dir) {
        fs::path dir = s.cli.memcard_dir;
        if (dir.is_relative()) dir = exe_dir_from_argv(s.argv0) / dir;
        dir = dir.lexically_normal();
        // Single card paths from settings.toml are dropped, since they could point outside the
        // folder given on the command line.
        s.card1.clear();
        s.card2.clear();
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec || !fs::is_directory(dir)) {
            // The path can turn out not to be a directory without an error being reported; the
            // code is filled in so that the message can give a reason.
            if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
            const std::string d = dir.string(), why = ec.message();
            std::fprintf(stderr, "ambertide: cannot create --memcard-dir %s: %s\n", d.c_str(),
                         why.c_str());
            return refuse_start("memcard_dir", "Save folder could not be created",
                                "The folder for memory cards could not be created, so the game "
                                "cannot start.\n\n" + d + "\n\n" + why,
                                disc_player_message_seq());
        }
        s.memcard_dir = dir;
        std::printf("ambertide: CLI writable-state directory = %s\n", dir.string().c_str());
    }
    // Last resort is the program's own folder, so the steps after this one find a folder set.
    if (s.memcard_dir.empty()) s.memcard_dir = exe_dir_from_argv(s.argv0);
    return -1;
}

// Option persistence is an extra: an unreadable game_options.toml is logged and the run goes on
// without it.
int startup_arm_game_options(StartupSession& s) {
    if (s.game_toml.empty()) return -1;
    std::vector<AmbertideV4::GameOption> opts;
    const fs::path options = s.game_toml.parent_path() / "game_options.toml";
    try {
        std::vector<std::string> warnings;
        opts = AmbertideV4::load_game_options(options, &warnings);
        for (const std::string& w : warnings) std::fprintf(stderr, "%s: %s\n", options.string().c_str(), w.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ambertide: game_options.toml ignored: %s\n", e.what());
        return -1;
    }
    if (opts.empty()) return -1;
    // The id keeps games that share a folder apart; a game without one uses "game.options".
    const std::string id = (s.game && !s.game->id.empty()) ? s.game->id : "game";
    const std::string file = (s.memcard_dir / (id + ".options")).string();
    // Parallel arrays: index i describes the same option in each. The names point into the strings
    // of opts, so opts must not change before the call below.
    std::vector<const char*> names;
    std::vector<uint32_t> addrs;
    std::vector<int32_t> sizes, mins, maxs;
    for (const AmbertideV4::GameOption& o : opts) {
        names.push_back(o.name.c_str());
        addrs.push_back(o.addr);
        sizes.push_back(o.size);
        // An option without a range gets the full 32-bit span, so its limits exclude no value.
        mins.push_back(o.has_range ? (int32_t)o.min : INT32_MIN);
        maxs.push_back(o.has_range ? (int32_t)o.max : INT32_MAX);
    }
    // One count covers all five arrays, so a new column must get an entry for every option. The
    // arrays and the strings behind them end with this function.
    game_options_configure(file.c_str(), names.data(), addrs.data(), sizes.data(), mins.data(),
                           maxs.data(), (int)opts.size());
    std::printf("ambertide: game options persistence armed (%d field(s)) -> %s\n", (int)opts.size(),
                file.c_str());
    return -1;
}
