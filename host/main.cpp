// Process entry and run order. Every step runs on the main thread in the order below; each one
// either goes on or ends the run with its exit code. Subsystems that have not landed yet answer
// through their least forms (launcher: "no launcher window"; netplay: no session), so the order
// of start-up is already the real one.
#include "host/main.h"

#include "cdrom/disc_identity.h"
#include "config/leastform_config_main.h"
#include "config/runtime_paths.h"
#include "core/leastform_mem_diag.h"
#include "core/psx_cycle_scale.h"
#include "core/psx_cycles.h"
#include "exec/bios_hle.h"
#include "exec/dirty_ram_interp.h"
#include "exec/psx_bios_backend.h"
#include "exec/scheduler.h"
#include "host/game_mode.h"
#include "host/leastform_entry_diag.h"
#include "host/session_teardown.h"
#include "host/startup_audit.h"
#include "host/startup_config.h"
#include "host/startup_devices.h"
#include "host/startup_launcher.h"
#include "host/startup_program_lock.h"
#include "host/startup_refusal.h"
#include "host/startup_traces.h"
#include "host/startup_state.h"
#include "platform/console.h"
#include "platform/env_switch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// Takes the process from its command line to the end of the guest run. One StartupSession is
// handed by reference through the start-up steps, which answer a negative number to go on or an
// exit code of zero or more to stop. Settings come first, then game mode and launcher, then disc,
// BIOS, devices and netplay, and only then is the CPU record made and booted. The order matters
// because later steps read what earlier ones left in the session: netplay, for one, checks the
// disc path that the session start settled.
int g_main_argc = 0;
char** g_main_argv = nullptr;

// Fixed build identity; a release build stamps its own.
static const char kBuildIdentity[] = "0000000000000000000000000000000000000000000000000000000000000000";

static int entry_game_mode(StartupSession& s);
static int entry_session_start(StartupSession& s);
static int entry_netplay_start(StartupSession& s);
static void entry_load_slot_request(void);
static int entry_run_and_end(CPUState* cpu);

int ambertide_main(int argc, char** argv, bool setup_host) {
    g_main_argc = argc;
    g_main_argv = argv;
    psx_console_init();
    std::fprintf(stderr, "ambertide: main() entered\n");
    std::fprintf(stderr, "ambertide: execution=%s identity=%s\n", "ENHANCED", kBuildIdentity);
    std::fflush(stderr);

    // The audit comes before the session exists, so a run that ends here has read no game or
    // player settings.
    int rc = startup_audit_mod_plugins(argc, argv);
    if (rc >= 0) return rc;

    StartupSession s;
    s.argc = argc;
    s.argv = argv;
    // argc may be 0, and argv[0] is then null, so an empty string stands in for it.
    s.argv0 = argc > 0 && argv[0] ? argv[0] : "";
    s.setup_host = setup_host;

    // Defaults, then environment, then command line: the last writer wins, so moving one of these
    // calls changes which source has priority.
    psx_netplay_config_defaults(&s.net);
    psx_netplay_apply_env(&s.net);
    startup_cli_parse(argc, argv, s.cli, s.net);
    // Must come before the globals below, which copy the switches from s.cli once and would miss a
    // later change.
    startup_cli_apply_env(s.cli, s.hidden_from_env);
    g_headless = s.cli.headless ? 1 : 0;
    g_hidden_window = s.cli.hidden_window ? 1 : 0;
    s_start_interactive = startup_cli_interactive(s.cli, s.hidden_from_env, false);

    if ((rc = startup_read_game_toml(s)) >= 0) return rc;
    if ((rc = startup_apply_settings_toml(s)) >= 0) return rc;
    if ((rc = startup_settle_memcard_dir(s)) >= 0) return rc;
    startup_arm_game_options(s);
    // Has to run before the launcher step, because it may set no_launcher for it.
    if ((rc = entry_game_mode(s)) >= 0) return rc;
    if ((rc = startup_launcher_step(s)) >= 0) return rc;
    if ((rc = entry_session_start(s)) >= 0) return rc;
    if ((rc = startup_init_devices(s)) >= 0) return rc;
    if ((rc = entry_netplay_start(s)) >= 0) return rc;

    // One record per process; it outlives every user, so it is never freed.
    static CPUState cpu;
    startup_cpu_record_create(&cpu);
    if ((rc = startup_bios_boot_plan(s, &cpu)) >= 0) return rc;
    if ((rc = startup_boot_program(s, &cpu)) >= 0) return rc;
    entry_load_slot_request();
    startup_cpu_register(&cpu);
    psx_start_refusal_reset();
    std::printf("ambertide runtime: executing from PC=0x%08X\n", cpu.pc);
    std::printf("ambertide: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    // Redirected output may be buffered, so the flush gets the start-up lines out before the guest
    // runs, even if the run then ends abruptly.
    std::fflush(stdout);
    startup_arm_traces();
    return entry_run_and_end(&cpu);
}

// Never ends the run: every path returns -1, and the effect lies in no_launcher and fullscreen.
// Headless and hidden-window runs are left as they are.
static int entry_game_mode(StartupSession& s) {
    if (s.cli.headless || s.cli.hidden_window) return -1;
    // The values are matched to fields by position, so their order must follow the struct's
    // declaration.
    PsxGameModeInputs in = {psx_env_raw("PSX_GAME_MODE"), psx_env_raw("XDG_CURRENT_DESKTOP"),
                            psx_env_raw("GAMESCOPE_WAYLAND_DISPLAY"), psx_env_raw("SteamGamepadUI"),
                            s.cli.game_mode};
    const char* reason = "";
    if (!psx_game_mode_detect(&in, &reason)) return -1;
    std::error_code ec;
    // A disc given on the command line counts as known without a look at the file, since
    // entry_session_start checks it later. A path from the settings counts only while its file
    // exists, so a deleted image does not suppress the launcher.
    const bool disc_known =
        s.cli.has_disc || (!s.disc_path.empty() && std::filesystem::is_regular_file(s.disc_path, ec));
    // An explicit launcher request outranks the known disc.
    if (disc_known && !s.cli.launcher_requested) s.cli.no_launcher = true;
    if (s.cli.no_launcher) {
        s.fullscreen = true;
        std::printf("ambertide: game mode (%s): fullscreen, %s\n", reason, "no launcher");
    } else {
        std::printf("ambertide: game mode (%s): fullscreen, %s\n", reason,
                    "launcher first (no disc set up yet)");
    }
    return -1;
}

// Tries the path as given, then beside the executable if it is relative, and returns an empty
// string when neither is a file. For bios/a.bin started from /home with the program in /games,
// that means /home/bios/a.bin and then /games/bios/a.bin. An empty path also ends up empty,
// because the directory it leads to is not a regular file.
static std::string entry_resolve_bios(const StartupSession& s) {
    std::filesystem::path p = s.cli.bios_path;
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) return p.string();
    if (p.is_relative()) {
        std::filesystem::path beside = exe_dir_from_argv(s.argv0) / p;
        if (std::filesystem::is_regular_file(beside, ec)) return beside.string();
    }
    return {};
}

// Settles disc, BIOS and memory card folder for good, and refuses the start if one that is needed
// is absent. Command-line values are laid over the session here, after settings and launcher, so
// they win.
static int entry_session_start(StartupSession& s) {
    if (s.cli.has_disc) s.disc_path = s.cli.disc_path;
    // -1 means no renderer was given, so it never replaces the session's choice.
    if (s.cli.renderer != -1) s.video_renderer = s.cli.renderer;
    if (s.cli.has_window_title) s.window_title = s.cli.window_title;
    if (s.cli.has_memcard_dir) {
        std::filesystem::path dir = s.cli.memcard_dir;
        // A relative folder is taken from the executable's directory, not the working directory.
        // With the program in /games, ../cards becomes /games/../cards and is then normalised to
        // /cards, by text alone.
        if (dir.is_relative()) dir = exe_dir_from_argv(s.argv0) / dir;
        s.memcard_dir = dir.lexically_normal();
        // The single card paths are dropped along with the old folder, so none set earlier
        // outlives the change.
        s.card1.clear();
        s.card2.clear();
    }
    if (!s.game_toml.empty() || s.cli.has_disc || !s.disc_path.empty()) {
        // Read before this check can raise a message, so that the refusals below hand on the count
        // as it stood at the start.
        const uint32_t disc_snapshot = s_player_message_seq;
        std::error_code ec;
        // The disc check and picker of the launcher are not in this build: a disc resolves
        // when its image exists.
        if (!std::filesystem::is_regular_file(s.disc_path, ec)) s.disc_path.clear();
        // A missing disc is fatal only with a wrong-disc sentence or a game configuration. A bare
        // command-line disc that does not exist, with neither of these, goes on to the BIOS step
        // with an empty path.
        if (s.disc_path.empty()) {
            if (!s_wrong_disc_sentence.empty())
                return refuse_start("wrong_disc", "Disc verification failed", s_wrong_disc_sentence,
                                    disc_snapshot);
            if (!s.game_toml.empty()) {
                std::fprintf(stderr, "ambertide: no disc image selected; exiting.\n");
                return refuse_start("no_disc", "No disc selected",
                                    "No disc image was selected, so the game cannot start.",
                                    disc_snapshot);
            }
        }
    }
    const uint32_t snapshot = s_player_message_seq;
    std::string bios;
    if (s.setup_host || psx_bios_registry_seeded_count() == 0) {
        // A setup host never looks for a BIOS file: bios stays empty, the minimal kernel is ruled
        // out, and the run ends in the setup_program refusal below.
        if (s.setup_host)
            launcher_warning("Setup host \xE2\x80\x94 finish Generate & rebuild",
                             "This executable is the first-run setup host (no game/BIOS code "
                             "linked).\n\nUse Generate & rebuild in the launcher. After that "
                             "succeeds, open this same shortcut again \xE2\x80\x94 it starts the "
                             "game from build-release/ (where bios/, mods/, and settings live).\n\n"
                             "Or run build-release/<game>.exe directly.");
        else
            bios = entry_resolve_bios(s);
    } else {
        bios = entry_resolve_bios(s);
    }
    // A disc and no BIOS named: the built-in backend's minimal kernel serves the BIOS calls, so
    // the ROM stays zeroed. A BIOS that was named and is missing is still refused.
    const bool minimal_kernel = bios.empty() && !s.setup_host && !s.cli.bios_chosen &&
                                !s.disc_path.empty() && psx_bios_registry_seeded_count() != 0;
    // An empty bios gets past this point only with the minimal kernel. Having no disc, or no
    // seeded BIOS in the registry, therefore refuses as well.
    if (bios.empty() && !minimal_kernel) {
        std::fprintf(stderr, "ambertide: no BIOS selected; exiting.\n");
        return refuse_start(s.setup_host ? "setup_program" : "no_bios",
                            "No PlayStation BIOS selected",
                            "No PlayStation BIOS was selected, so the game cannot start.", snapshot);
    }
    // Later steps see the path that was found, not the one that was typed; empty now stands for
    // the minimal kernel.
    s.cli.bios_path = bios;
    if (s.game && !s.game->program_discs.empty()) {
        // Must be read before the warning below, which carries the text for the player; the
        // refusal itself passes an empty message.
        const uint32_t lock_snapshot = s_player_message_seq;
        // Taken only once memcard_dir is final, since the lock belongs to that folder, and after
        // the disc and BIOS refusals, so those never hold it. A result of 0 means another program
        // has it.
        if (psx_program_set_lock_acquire(s.memcard_dir.string().c_str()) == 0) {
            launcher_warning("Already running",
                             "Another program of this game is running from this folder. They "
                             "share the same memory cards, so only one can run at a time.\n\n"
                             "Close the other one, then start this one again.");
            return refuse_start("already_running", "Already running", "", lock_snapshot);
        }
    }
    if (minimal_kernel)
        std::printf("ambertide runtime: no BIOS file; the built-in minimal kernel serves the BIOS\n");
    else
        std::printf("ambertide runtime: loading BIOS from %s%s\n", bios.c_str(), "");
    psx_cycles_reset_for_boot();
    return -1;
}

// Returns -1 both when netplay is off and when it has started. Disc and address are checked before
// psx_netplay_start, so a refusal for either leaves no session begun.
static int entry_netplay_start(StartupSession& s) {
    if (!s.net.enabled) return -1;
    if (s.disc_path.empty()) {
        std::fprintf(stderr, "ambertide: netplay refused \xE2\x80\x94 no verified disc TOC fingerprint "
                     "(mount the supported .cue dump)\n");
        return refuse_start("netplay_disc", "Disc not valid for online play",
                            "Online play needs a verified disc image and none is selected, so the "
                            "match cannot start. Select the disc image this build needs: its .cue "
                            "file, or a .chd.", s_player_message_seq);
    }
    {
        AmbertideV4::NetplayDiscExpect expect;
        if (s.game) {
            expect.require_full_cue = s.game->require_cue;
            expect.track_count = s.game->required_tracks;
            expect.check_leadout = s.game->has_required_leadout_lba;
            expect.leadout = (uint32_t)s.game->required_leadout_lba;
            expect.toc_fingerprint = s.game->required_disc_fp;
        }
        // Without a game record the id is empty and the CRC is 0, with both flags false so that
        // the 0 is not taken for an expected value.
        const AmbertideV4::DiscIdentity id = AmbertideV4::identify_disc(
            s.disc_path, s.game ? s.game->id : std::string(), s.game ? s.game->disc_crc : 0,
            s.game && s.game->has_disc_crc, s.game && s.game->has_disc_crc, &expect);
        // Passing the policy is not enough: an empty fingerprint also refuses the match.
        const bool ok = id.netplay_ok && !id.toc_fingerprint.empty();
        if (!ok) {
            const std::string why = id.netplay_message;
            std::fprintf(stderr, "ambertide: netplay refused \xE2\x80\x94 disc mount not valid for online (%s)\n",
                         why.empty() ? "TOC fingerprint missing or policy failed" : why.c_str());
            return refuse_start("netplay_disc", "Disc not valid for online play",
                                "This disc image cannot be used for online play, so the match cannot "
                                "start.\n\n" + (why.empty() ? std::string("Its track list could not be "
                                "read or does not match the disc this build needs.") : why),
                                s_player_message_seq);
        }
    }
    if (!s.net.bind_addr[0]) {
        std::fprintf(stderr, "ambertide: netplay refused \xE2\x80\x94 empty bind (bind='%s' peer='%s' "
                     "session=%u)\n", s.net.bind_addr, s.net.peer_addr, s.net.session_id);
        return refuse_start("netplay_address", "Match could not start",
                            "No address to listen on was given for this match, so it cannot start.",
                            s_player_message_seq);
    }
    // Written just before the start, so these replace whatever the defaults, environment or
    // command line put there.
    s.net.input_player = 0;
    s.net.slot_count = 1;
    // The content digest is the library's field; this build keeps it beside the record.
    char digest[65] = "";
    // A scale of 1 skips the block and prints nothing; a scale of 2 is tagged and announced,
    // because each peer has to use the same one.
    if (const uint32_t scale = psx_guest_cycle_scale_config(); scale != 1) {
        psx_netplay_timing_tag_digest(digest, scale, (int)g_psx_gcs_batch);
        std::printf("ambertide: netplay requires guest_cycle_scale %u, batch profile %d on every peer\n",
                    scale, g_psx_gcs_batch ? 1 : 0);
    }
    // The library call uses 0 for success, but 0 would end the run here as an exit code, so it is
    // turned into -1.
    const int code = psx_netplay_start(&s.net);
    if (code == 0) return -1;
    std::fprintf(stderr, "ambertide: netplay start failed (%d) \xE2\x80\x94 %s (slot=%d bind=%s peer=%s)\n",
                 code, PSX_NETPLAY_NO_LIBRARY_TEXT, s.net.slot, s.net.bind_addr, s.net.peer_addr);
    return refuse_start("netplay_start", "Match could not start", PSX_NETPLAY_NO_LIBRARY_TEXT,
                        s_player_message_seq);
}

// Returns nothing, so a bad or unstageable slot is reported and start-up still goes on.
static void entry_load_slot_request(void) {
    const char* v = psx_env_raw("PSX_LOAD_SLOT");
    // The empty string has to be caught here: strtol would give 0 with end at the terminator, and
    // it would pass as slot 0.
    if (!v || !v[0]) return;
    char* end = nullptr;
    const long slot = std::strtol(v, &end, 10);
    // The whole text must be a number from 0 to 11. "3x" stops at the x, "abc" stops at once, and
    // "12" is out of range; a number too large for long is clamped by strtol and fails the range
    // test too.
    if (*end != '\0' || slot < 0 || slot > 11) {
        std::fprintf(stderr, "ambertide: PSX_LOAD_SLOT=%s ignored (expected 0..%d)\n", v, 11);
        return;
    }
    // No save-state subsystem is linked yet, so nothing can be staged.
    std::fprintf(stderr, "ambertide: PSX_LOAD_SLOT=%ld could not be staged\n", slot);
}

// Returns exit code 0 on both of its ordinary paths; the guest's own state shows only in the trace
// and the printed lines.
static int entry_run_and_end(CPUState* cpu) {
    psx_scheduler_run(cpu);
    // Going back to the lobby skips the exit trace and shutdown_runtime, so only the game session
    // is torn down.
    if (psx_return_to_lobby_requested()) {
        teardown_game_session_keep_lobby();
        return 0;
    }
    // Written before the optional halt and the shutdown, so the trace exists whichever way the run
    // ends from here.
    session_write_exit_trace(cpu);
    // Halting before shutdown_runtime leaves the runtime up for inspection.
    if (psx_env_on("PSX_EXIT_HALT"))
        psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit \xE2\x80\x94 inspect live)");
    std::printf("ambertide runtime: execution completed, PC=0x%08X\n", cpu->pc);
    // uint64_t is not unsigned long long on every platform, hence the casts to match %llu.
    std::printf("ambertide runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu "
                "dirty_insns=%llu exit_pc=0x%08X reason=%u iter=%u dispatchable=%u dirty=%u "
                "in_text=%u want=%u\n",
                (unsigned long long)g_slice_fired, (unsigned long long)g_slice_irq_taken,
                (unsigned long long)g_dirty_ram_insns_run, g_slice_exit_pc, g_slice_exit_reason,
                g_slice_exit_iter, g_slice_exit_dispatchable, g_slice_exit_dirty,
                g_slice_exit_in_text, g_slice_exit_want);
    shutdown_runtime();
    return 0;
}
