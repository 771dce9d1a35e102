// Session start (see startup_session_start.h). The disc and BIOS choice itself lives in the
// disc and BIOS selection modules; this file keeps the order of the steps and their refusals.
// The interpreter BIOS backend serves any 512 KiB image, so with no image-specific backend the
// BIOS file is only located, not matched against a checksum.
#include "host/startup/startup_session_start.h"

#include "config/runtime_paths.h"
#include "content/hd_textures.h"
#include "core/bios_image.h"
#include "core/psx_cycles.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_session.h"
#include "exec/interp_bios_backend.h"
#include "exec/psx_bios_backend.h"
#include "host/disc/bios_select.h"
#include "host/frame/host_overlay.h"
#include "host/frame/mod_host_hooks.h"
#include "host/disc/disc_select.h"
#include "mods/mod_launch_timing.h"
#include "mods/mod_netplay.h"
#include "mods/mod_runtime.h"
#include "host/netplay/psx_lobby_client.h"
#include "host/disc/program_set_lock.h"
#include "host/disc/required_disc.h"
#include "host/disc/start_refusal.h"
#include "host/startup/startup_state.h"
#include "host/video/video_startup.h"

#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

static int startup_resolve_disc(StartupSession& s);
static int startup_commit_mods(const StartupSession& s);
static void startup_reapply_cli(StartupSession& s);
static int startup_resolve_bios(StartupSession& s, std::string& bios, bool& minimal_kernel);
static int startup_take_program_lock(const StartupSession& s);
static int startup_activate_bios(const std::string& bios, bool minimal_kernel);

int startup_session_start(StartupSession& s) {
    int rc;
    if ((rc = startup_resolve_disc(s)) >= 0) return rc;
    if ((rc = startup_commit_mods(s)) >= 0) return rc;
    // It has printed its reason; the player saw nothing to record.
    if (!session_enhancement_setup(s.net.enabled != 0)) return 1;
    if (s.game) enhance_widescreen_apply(*s.game);
    video_display_widescreen_set_native_wide(s.game ? s.game->native_wide : 1);  // what the start-up summary reports
    std::string pack_error;
    if (!hd_textures_configure_from_environment(&pack_error)) {
        std::fprintf(stderr, "ambertide: %s\n", pack_error.c_str());
        return 1;
    }
    startup_reapply_cli(s);
    std::string bios;
    bool minimal_kernel = false;
    if ((rc = startup_resolve_bios(s, bios, minimal_kernel)) >= 0) return rc;
    if ((rc = startup_take_program_lock(s)) >= 0) return rc;

    const std::string chosen = s.disc_path;
    if (!chosen.empty()) s.disc_path = session_disc_path(chosen);
    std::string reason;
    if (!AmbertideV4::required_original_disc_matches(chosen, &reason)) {
        std::fprintf(stderr, "ambertide: %s\n", reason.c_str());
        return 1;
    }
    s.cli.bios_path = bios;
    if (minimal_kernel)
        std::printf("ambertide runtime: no BIOS file; the built-in minimal kernel serves the BIOS\n");
    else
        std::printf("ambertide runtime: loading BIOS from %s%s\n", bios.c_str(), "");
    psx_cycles_reset_for_boot();
    return startup_activate_bios(bios, minimal_kernel);
}

bool session_enhancement_setup(bool) {
    // The enhancement resources (mod controller sources, pad transforms, display aspect) arrive
    // with their subsystems; what exists is the mod's forced controller mode and the widescreen
    // site hooks of the interpreter.
    input_pad_external_set_mode_override(-1);
    enhance_widescreen_attach();
    return true;
}

bool startup_bios_image_specific(void) { return bios_backend_image_specific(); }

// Only when something names a disc: a session may run on the BIOS alone.
static int startup_resolve_disc(StartupSession& s) {
    if (s.game_toml.empty() && !s.cli.has_disc && s.disc_path.empty()) return -1;
    const uint32_t snapshot = disc_player_message_seq();
    const std::string expected = s.game ? s.game->id : std::string();
    s.disc_path = resolve_disc_for_runtime(s.disc_path, s.cli.has_disc ? s.cli.disc_path.c_str() : nullptr,
                                           expected, s.argv0)
                      .string();
    if (!s.disc_path.empty()) return -1;
    if (!disc_select_wrong_disc_sentence().empty())
        return refuse_start("wrong_disc", "Disc verification failed", disc_select_wrong_disc_sentence(), snapshot);
    // A disc named on the command line that cannot be used ends the start as a disc fault, not
    // later as a missing BIOS.
    if (s.cli.has_disc)
        return refuse_start("disc_unusable", "Disc image cannot be used",
                            "The disc image " + s.cli.disc_path + " cannot be used, so the game cannot start.",
                            snapshot);
    if (!s.game_toml.empty()) {
        std::fprintf(stderr, "ambertide: no disc image selected; exiting.\n");
        return refuse_start("no_disc", "No disc selected", "No disc image was selected, so the game cannot start.",
                            snapshot);
    }
    return -1;
}

// Without game.toml the game has no id and no known entry: the run goes on without mods, and
// the player must hear why rather than see nothing happen. Said as the session starts, so a mod
// switched on in the launcher just before PLAY is named too.
static void startup_name_unidentified_mods() {
    std::string names;
    for (const std::string& pkg : AmbertideV4::mod_runtime_unidentified_selections()) {
        std::fprintf(stderr, "ambertide: mod %s is selected but not applied: no game.toml was found, so the game "
                     "is not identified; put the game's game.toml beside the executable (or pass --game <file>)\n",
                     pkg.c_str());
        names += (names.empty() ? "" : ", ") + pkg;
    }
    if (!names.empty()) host_frame_mod_host_set_start_notice(("Mod " + names + " not applied: no game.toml found").c_str());
}

static int startup_commit_mods(const StartupSession& s) {
    std::string error;
    if (!s.net.enabled) {
        AmbertideV4::HostLaunchTimingScope timing(AmbertideV4::HOST_LAUNCH_RUNTIME_COMMIT, nullptr, nullptr);
        timing.ok = AmbertideV4::mod_runtime_commit(s.disc_path, error, true);
        if (timing.ok) {
            startup_name_unidentified_mods();
            return -1;
        }
        std::fprintf(stderr, "ambertide: cannot launch with selected mods: %s\n", error.c_str());
        return refuse_start("mods", "Mods could not be applied", "The game cannot start with the selected mods.\n\n" + error,
                            disc_player_message_seq());
    }
    // A title profile with a settings feature negotiates it whatever game.toml says.
    const DAREruNetplayProfile* profile = psx_mod_netplay_profile();
    AmbertideV4::mod_runtime_set_netplay_content_negotiation((s.game && s.game->content_negotiation) ||
                                                             (profile && profile->settings_package));
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    const bool agreed = caps && caps->present;
    if (netplay_commit_mods(s.disc_path, agreed ? caps->aspect_w : video_settings().aspect_num,
                            agreed ? caps->aspect_h : video_settings().aspect_den, error))
        return -1;
    std::fprintf(stderr, "ambertide: cannot set up mods for netplay: %s\n", error.c_str());
    return refuse_start("mods", "Mods could not be set up for the match",
                        "Every player of a match must run the same mods, and this player's could not be set up "
                        "for it, so the match cannot start.\n\n" + error,
                        disc_player_message_seq());
}

// The command line wins over what the launcher chose.
static void startup_reapply_cli(StartupSession& s) {
    if (s.cli.renderer != -1) s.video_renderer = s.cli.renderer;
    if (s.fullscreen) video_set_fullscreen(1);  // game mode
    if (s.cli.has_window_title) s.window_title = s.cli.window_title;
    if (s.cli.has_memcard_dir) {
        fs::path dir = s.cli.memcard_dir;
        if (dir.is_relative()) dir = exe_dir_from_argv(s.argv0) / dir;
        s.memcard_dir = dir.lexically_normal();
        s.card1.clear();
        s.card2.clear();
    }
}

// The interpreter's BIOS file: the named one, else the remembered one, else the default name;
// empty when none of them is a file.
static std::string startup_interpreter_bios_file(const StartupSession& s) {
    std::error_code ec;
    fs::path p;
    if (!s.cli.bios_chosen) {
        const fs::path cached = read_cached_path(s.argv0, "bios.cfg");
        if (!cached.empty() && fs::is_regular_file(cached, ec)) p = cached;
    }
    if (p.empty()) p = disc_resolve_bios_path(s.cli.bios_path.c_str(), s.argv0);
    // Any entry that is there counts: what is wrong with it is said by the size check.
    return fs::exists(p, ec) ? p.string() : std::string();
}

// What the player can do about an unusable BIOS file, by where its name came from.
static std::string startup_bios_advice(const StartupSession& s) {
    if (s.cli.bios_positional)
        return "The first argument names the BIOS image, or a disc image (.cue, .iso, .bin, .img, .chd). "
               "Check its spelling; to start a disc, give it with --disc.";
    if (s.cli.bios_chosen)
        return "Name a 512 KiB PlayStation BIOS image with --bios (or path in the [bios] table of settings.toml), or leave "
               "the BIOS out to start a disc on the built-in minimal kernel.";
    return "Replace the file with a 512 KiB PlayStation BIOS image, or choose another one with --bios.";
}

static int startup_resolve_bios(StartupSession& s, std::string& bios, bool& minimal_kernel) {
    const uint32_t snapshot = disc_player_message_seq();
    const bool no_backend = s.setup_host || psx_bios_registry_seeded_count() == 0;
    if (s.setup_host) {
        // This executable links no backend: the notice the resolver gives such a build.
        launcher_warning(disc_bios_setup_host_title(), disc_bios_setup_host_text());
    } else if (startup_bios_image_specific()) {
        bios = disc_resolve_bios_for_runtime(s.cli.bios_path.c_str(), s.argv0, s.cli.bios_chosen).string();
    } else if (!no_backend) {
        bios = startup_interpreter_bios_file(s);
        // A disc and no BIOS named: the interpreter's minimal kernel serves the BIOS calls and the
        // ROM stays zeroed. A BIOS that was named and is missing is refused by its own name: "no
        // BIOS selected" would tell the player the opposite of what they did.
        if (bios.empty() && s.cli.bios_chosen) bios = s.cli.bios_path;
        minimal_kernel = bios.empty() && !s.cli.bios_chosen && !s.disc_path.empty();
    }
    if (!bios.empty()) {
        char why[1024];
        if (psx_bios_file_check(bios.c_str(), why, sizeof why)) return -1;
        const std::string advice = startup_bios_advice(s);
        std::fprintf(stderr, "ambertide: %s, so the game cannot start. %s\n", why, advice.c_str());
        return refuse_start("bios_unusable", "PlayStation BIOS cannot be used",
                            std::string(why) + ", so the game cannot start.\n\n" + advice, snapshot);
    }
    if (minimal_kernel) return -1;
    std::fprintf(stderr, "ambertide: no BIOS selected; exiting.\n");
    if (!no_backend)
        std::fprintf(stderr, "ambertide: give a disc image (--disc FILE) to start it on the built-in minimal "
                     "kernel, or a PlayStation BIOS image (--bios FILE)\n");
    return refuse_start(no_backend ? "setup_program" : "no_bios", "No PlayStation BIOS selected",
                        "No PlayStation BIOS was selected, so the game cannot start.", snapshot);
}

static int startup_take_program_lock(const StartupSession& s) {
    // A single-program game never takes the lock.
    if (disc_roster().program_discs.empty()) return -1;
    const uint32_t snapshot = disc_player_message_seq();
    if (psx_program_set_lock_acquire(s.memcard_dir.string().c_str()) != 0) return -1;
    launcher_warning("Already running",
                     "Another program of this game is running from this folder. They share the same memory cards, "
                     "so only one can run at a time.\n\nClose the other one, then start this one again.");
    return refuse_start("already_running", "Already running", "", snapshot);
}

static int startup_activate_bios(const std::string& bios, bool minimal_kernel) {
    const uint32_t snapshot = disc_player_message_seq();
    bool ok;
    if (minimal_kernel || !startup_bios_image_specific()) {
        const PsxBiosBackend* interp = psx_bios_find(PSX_INTERP_BIOS_ID);
        ok = psx_bios_activate(interp ? interp : psx_interp_bios()) != 0;
    } else {
        ok = validate_bios_for_launch(bios);
    }
    if (ok) return -1;
    std::fprintf(stderr, "ambertide: BIOS activate failed for %s%s\n", bios.c_str(), "");
    return refuse_start("bios_mismatch", "PlayStation BIOS could not be used",
                        "The PlayStation BIOS could not be made active, so the game cannot start.\n\n" + bios, snapshot);
}
