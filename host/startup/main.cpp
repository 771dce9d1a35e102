// Process entry and run order. Every step runs on the main thread in the order below; each one
// either goes on or ends the run with its exit code. Subsystems that have not landed yet answer
// through their least forms (launcher: "no launcher window"; netplay: no session), so the order
// of start-up is already the real one.
#include "host/frame/builtin_plugins.h"
#include "host/frame/host_overlay.h"
#include "host/input/debug_input.h"
#include "host/input/input_route.h"
#include "host/input/local_mouse.h"
#include "host/input/pad_external_input.h"
#include "host/replay/replay_host.h"
#include "host/disc/disc_select.h"
#include "mods/mod_disc.h"
#include "host/disc/disc_roster.h"
#include "host/disc/disc_tray.h"
#include "host/frame/host_pause.h"
#include "host/menu/menu_host.h"
#include "gpu/gpu_hooks.h"
#include "host/startup/mod_host_exports_table.h"
#include "host/startup/main.h"
#include "host/startup/debug_services.h"
#include "host/frame/mod_host_hooks.h"

#include "cdrom/disc_identity.h"
#include "config/runtime_paths.h"
#include "content/gpu_hd_textures.h"
#include "content/hd_textures.h"
#include "core/fatal_stop.h"
#include "core/psx_cycle_scale.h"
#include "core/psx_cycles.h"
#include "core/bios_image.h"
#include "exec/bios_hle.h"
#include "exec/dirty_ram_interp.h"
#include "exec/interp_bios_backend.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_bios_module.h"
#include "diag/function_trace.h"
#include "diag/segment_miss.h"
#include "exec/precise_slice.h"
#include "exec/scheduler.h"
#include "host/startup/game_mode.h"
#include "diag/readiness_report.h"
#include "enhance/code_patch_sites.h"
#include "enhance/render_pass.h"
#include "enhance/render_pass_projection.h"
#include "enhance/widescreen_mode.h"
#include "host/osd/host_ui_slots.h"
#include "host/frame/fast_forward.h"
#include "render_gl/gl_pass.h"
#include "host/input/netplay_stub.h"
#include "host/netplay/netplay_exit_reason.h"
#include "host/netplay/netplay_host_glue.h"
#include "host/netplay/netplay_profile_users.h"
#include "host/netplay/psx_lobby_client.h"
#include "host/input/player_devices.h"
#include "launcher/model/codegen_setup.h"
#include "mods/host_enhancements.h"
#include "mods/mod_plugins.h"
#include "mods/mod_runtime.h"
#include "mods/mod_texture_banks.h"
#include "mods/mod_texture_packs.h"
#include "host/savestate/savestate_frontend.h"
#include "state/replay_session.h"
#include "state/savestate.h"
#include "host/frame/session_teardown.h"
#include "host/startup/startup_audit.h"
#include "host/startup/startup_config.h"
#include "host/startup/startup_devices.h"
#include "host/startup/player_settings_host.h"
#include "host/startup/startup_launcher.h"
#include "diag/crash_trace.h"
#include "diag/diag_session.h"
#include "debug/debug_input.h"
#include "debug/debug_server.h"
#include "render_gl/gpu_gl_renderer.h"
#include "host/disc/regional_build.h"
#include "host/disc/start_refusal.h"
#include "host/startup/startup_overlay_worker.h"
#include "launcher/shell/launcher_boot_timing.h"
#include "host/startup/startup_session_start.h"
#include "host/startup/startup_traces.h"
#include "host/startup/startup_state.h"
#include "host/video/display_look.h"
#include "host/video/fov_scale.h"
#include "host/video/video_startup.h"
#include "platform/console.h"
#include "platform/env_switch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>


// Fixed build identity; a release build stamps its own.
static const char kBuildIdentity[] = "0000000000000000000000000000000000000000000000000000000000000000";

static void entry_start_mods(const StartupSession& s);
static void entry_savestate_scope();
static int entry_leave(int code);
static int entry_game_mode(StartupSession& s);
static int entry_netplay_start(StartupSession& s);
static void entry_load_slot_request(void);
static int entry_run_and_end(CPUState* cpu);
static void startup_debug_server(int port);

int startup_main(int argc, char** argv, bool setup_host) {
    psx_disc_warning_set("");
    psx_relaunch_set_main_args(argc, argv);
    // Before any output of this build: the run may belong to another regional build.
    int rc = AmbertideV4::regional::startup(argc, argv);
    if (rc != -1) return rc;
    psx_console_init();
    // Build identity for whoever debugs a run; a player reads none of it.
    psx_verbose_printf("ambertide: main() entered\n");
    psx_verbose_printf("ambertide: execution=%s identity=%s\n", "ENHANCED", kBuildIdentity);
    launcher_boot_timing_mark("host:main_enter");

    if ((rc = startup_audit_mod_plugins(argc, argv)) >= 0) return rc;
    psx_game_codegen_forward_if_built(argc, argv);
    psx_crash_trace_install_handlers();
    psx_crash_trace_set_orderly_shutdown(shutdown_runtime);
    // From here the main thread takes a signal between the steps of configuration and the
    // launcher's frames (the launcher polls through its host hook), so the exit hooks never run
    // under the work of this thread.
    psx_crash_trace_soft_exit_poll();
    psx_crash_trace_set_build(kBuildIdentity);
    psx_last_run_report_set_start_texts(psx_start_refusal_json, psx_start_launcher_status_json, psx_disc_warning_json);
    psx_last_run_report_set_stack_profile(stack_profile_json);
    bios_phase_report_install();
    launcher_boot_timing_mark("host:crash_handlers");
    static const PsxBiosModuleUpperSlots kBiosModuleSlots = {
        reinterpret_cast<void*>(fntrace_record), nullptr, nullptr, reinterpret_cast<void*>(psx_segment_miss_record_kind),
        psx_mod_guest_functions_word(), reinterpret_cast<void*>(psx_mod_dispatch_guest_function)};
    psx_bios_module_set_upper_slots(&kBiosModuleSlots);

    StartupSession s;
    s.argc = argc;
    s.argv = argv;
    s.argv0 = argc > 0 && argv[0] ? argv[0] : "";
    s.setup_host = setup_host;

    psx_netplay_config_defaults(&s.net);
    psx_netplay_apply_env(&s.net);
    startup_cli_parse(argc, argv, s.cli, s.net);
    startup_cli_apply_env(s.cli, s.hidden_from_env);
    runtime_paths_set_headless(s.cli.headless ? 1 : 0);
    runtime_paths_set_hidden_window(s.cli.hidden_window ? 1 : 0);
    video_set_headless_opengl(s.cli.headless_opengl ? 1 : 0);
    disc_start_set_interactive(startup_cli_interactive(s.cli, s.hidden_from_env, false));
    if ((rc = startup_cli_finish(s.cli)) >= 0) return rc;
    if (!s.cli.has_disc && !AmbertideV4::regional::state().selected_disc.empty())
        s.disc_path = AmbertideV4::regional::state().selected_disc;

    if ((rc = startup_read_game_toml(s)) >= 0) return rc;
    startup_soft_exit_end(psx_crash_trace_soft_exit_take());
    psx_precise_slice_init_from_env();
    if ((rc = input_route_host_reference_timing()) >= 0) return rc;
    std::vector<std::filesystem::path> roster = disc_roster().metadata_roster;
    // The --disc path itself: game.toml's disc list has already put its own first disc in its place.
    rc = input_route_host_relocate(s.game_toml.string(), s.cli.disc_path, s.cli.has_disc, &roster, disc_digest_callback);
    disc_roster_set_metadata_roster(std::move(roster));
    if (rc >= 0) return rc;
    if ((rc = startup_apply_settings_toml(s)) >= 0) return rc;
    if ((rc = startup_settle_memcard_dir(s)) >= 0) return rc;
    startup_player_settings(s);
    startup_arm_game_options(s);
    entry_start_mods(s);
    startup_soft_exit_end(psx_crash_trace_soft_exit_take());
    launcher_boot_timing_mark("host:pre_overlay_worker");
    startup_overlay_worker_start(s);
    // From here every way out joins the worker first.
    if (s.cli.launcher_disc_check) return startup_launcher_disc_check(s);
    if ((rc = entry_game_mode(s)) >= 0) return entry_leave(rc);
    if ((rc = startup_launcher_step(s)) >= 0) return entry_leave(rc);
    startup_player_settings_after_launcher(s);
    startup_soft_exit_end(psx_crash_trace_soft_exit_take());
    if ((rc = startup_overlay_worker_join_or_refuse()) >= 0) return rc;
    launcher_boot_timing_mark("host:overlay_worker_joined");
    if ((rc = startup_session_start(s)) >= 0) return rc;
    launcher_boot_timing_mark("host:session_started");
    if (!begin_mod_session(s.net.enabled ? 1 : 0)) return 1;
    host_frame_mod_host_set_config_path(s.game_toml.empty() ? nullptr : s.game_toml.string().c_str());
    // From the devices on, threads of the session run (the audio device's callback, the disc
    // hash, the debug server): a signal waits for the orderly shutdown at the first poll below
    // rather than running the exit hooks and statics' destructors under them.
    psx_crash_trace_soft_exit_poll();
    if ((rc = startup_init_devices(s)) >= 0) return rc;
    launcher_boot_timing_mark("host:devices_ready");
    video_fov_push_to_gte();  // before the first frame: a game may project its first scene at once
    mod_runtime_enable_disc_patches();  // the disc is identified; the scheduler has not started
    psx_host_pause_set_refuse_probe(host_pause_refuse_netplay);
    psx_runtime_menu_init();
    vantor_overlay_setup(s.argv0, disc_select_game_name().c_str());
    if ((rc = entry_netplay_start(s)) >= 0) return rc;

    // One record per process; it outlives every user, so it is never freed.
    static CPUState cpu;
    startup_cpu_record_create(&cpu);
    if ((rc = startup_bios_boot_plan(s, &cpu)) >= 0) return rc;
    if ((rc = startup_boot_program(s, &cpu)) >= 0) return rc;
    launcher_boot_timing_mark("host:program_booted");
    // A program booted straight from the disc runs the game's own code from its first
    // instruction: widescreen engages now rather than waiting for the BIOS intro to end.
    if ((cpu.pc & 0x1FFFFFFFu) < 0x00800000u) video_display_widescreen_set_engaged(1);
    savestate_frontend_start((s.memcard_dir / "states").string().c_str(), &cpu);
    host_frame_mod_session_apply_requests();
    entry_savestate_scope();
    const char* bios_token = savestate_bios_token();
    replay_host_set_cli(s.cli.replay_path, s.cli.replay_verdict, s.cli.replay_fast);
    // The cache first: the start then hashes the disc once, in the background, through it; set
    // the other way round the start waited for the first hash to be stopped.
    replay_host_set_digest_cache((s.memcard_dir / "disc_digests.tsv").string());
    replay_host_set_movie_skip_access([] { return host_frame_fmv_skip_settings().auto_skip; },
                                      host_frame_fmv_skip_set_auto);
    replay_host_start(&cpu, s.disc_path, s.game ? s.game->id : std::string(), bios_token ? bios_token : "");
    static ReplayDiscChangeContext disc_change;
    disc_change = {&s.selected_disc, &s.disc_path};
    psx_relaunch_set_session_disc(s.disc_path);
    psx_disc_tray_set_host_hook(disc_change_hook, &disc_change);
    psx_disc_tray_reset_session();  // a mod's disc request of an earlier session is not carried over
    input_route_host_set_disc_follower(replay_identity_follow_disc);
    if ((rc = input_route_host_start(s.disc_path, s.game ? s.game->id : std::string(), bios_token ? bios_token : "",
                                     &cpu)) >= 0)
        return rc;
    entry_load_slot_request();
    startup_cpu_register(&cpu);
    diag_session_start(&cpu);
    startup_debug_services_install();
    startup_debug_server(s.cli.debug_port);
    AmbertideV4::mod_runtime_attach_entry_hook();  // after diagnostics filled the entry slot
    psx_start_refusal_reset();
    psx_verbose_printf("ambertide runtime: executing from PC=0x%08X\n", cpu.pc);
    psx_verbose_printf("ambertide: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                       psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    std::fflush(stdout);
    startup_arm_traces();
    launcher_boot_timing_mark("host:run_begin");
    return entry_run_and_end(&cpu);
}

// The debug server runs only when asked for (--debug-port, [runtime] debug_port); `quit` ends the
// run through the same orderly shutdown as the menu's quit.
static void startup_debug_server(int port) {
    if (port < 0) return;
    if (port == 0) {
        // Asked for by name and off: a player who typed it learns why no server answers.
        std::printf("ambertide: debug server off (port 0)\n");
        std::fflush(stdout);
        return;
    }
    debug_server_set_quit_hook(shutdown_runtime);
    static const DebugHostInput host = {psx_debug_push_host_key, psx_debug_push_host_button, psx_debug_push_host_mouse,
                                        psx_host_pause_push,     psx_host_pause_pop,         psx_host_pause_depth,
                                        psx_debug_toggle_key};
    debug_input_set_host(&host);
    debug_server_init(port);
}

// Save states of a plan that isolates them, or of fixed immediate operands, live apart.
static void entry_savestate_scope() {
    std::string scope, why;
    int immediates[64];
    for (int j = 0; j < 64; j++) immediates[j] = psx_mod_immediate_select(uint32_t(j));
    if (AmbertideV4::mod_runtime_savestate_scope(scope, &why, psx_mod_immediate_live() ? immediates : nullptr) &&
        savestate_set_content_scope(scope.c_str()))
        return;
    std::fprintf(stderr, "ambertide: cannot establish save-state scope: %s\n", why.c_str());
    savestate_set_content_scope("invalid");
}

// The mod runtime starts before the launcher; without it the run goes on without mods.
static void entry_start_mods(const StartupSession& s) {
    std::string error;
    const std::string mods = (exe_dir_from_argv(s.argv0) / "mods").string();
    const std::string id = s.game ? s.game->id : std::string();
    const uint32_t entry = s.game ? s.game->entry_pc : 0;
    const std::string exe = s.game ? s.game->exe.string() : std::string();
    psx_host_enh_reset();  // plug-ins ask afresh each session
    render_pass_reset_session();
    psx_mod_internal_resolution_reset();
    static const bool once = [] {
        psx_register_builtin_plugins();
        hd_textures_install_hooks();
        static const ModTexturePackHooks packs = {gpu_hd_textures_validate_install, gpu_hd_textures_configure,
                                                  gpu_hd_textures_reload, gpu_hd_textures_set_dump_enabled,
                                                  gpu_hd_textures_folder, gpu_hd_textures_shutdown,
                                                  gpu_hd_textures_dump_enabled};
        mod_texture_packs_set_hooks(&packs);
        gl_renderer_set_texture_bank_source(mod_texture_bank_pixels);
        GpuHooks gpu = *gpu_hooks_get();
        gpu.texture_packet_bank = mod_texture_packet_bank;
        gpu.texture_packet_precision = mod_texture_packet_precision;
        gpu_set_hooks(&gpu);
        mod_texture_banks_set_renderer_forget(gl_renderer_forget_texture_bank_range);
        AmbertideV4::mod_plugin_host_api_attach([](PsxModHostApi* api) {
            api->read_local_pad_sticks = psx_mod_read_local_pad_sticks;
            api->set_controller_mode_override = psx_mod_set_controller_mode_override;
            api->set_local_mouse_policy = psx_mod_set_local_mouse_policy;
            api->set_local_mouse_persistent_capture = psx_mod_set_local_mouse_persistent_capture;
            api->set_local_mouse_capture_across_transitions = psx_mod_set_local_mouse_capture_across_transitions;
            api->render_pass = psx_mod_render_pass;
            api->render_pass_status = psx_mod_render_pass_status;
            api->render_pass_plan = psx_mod_render_pass_plan;
            api->render_pass_frame = psx_mod_render_pass_frame;
            api->render_stereo = psx_mod_render_stereo;
            api->render_stereo_status = psx_mod_render_stereo_status;
            api->render_local_pair = psx_mod_render_local_pair;
            api->render_local_view = psx_mod_render_local_view;
            api->render_local_view_status = psx_mod_render_local_view_status;
            api->render_capture_rgba_pair = psx_mod_render_capture_rgba_pair;
            api->run_guest_span = psx_mod_run_guest_span;
            api->render_view = psx_mod_render_view;
            api->render_view_offset = psx_mod_render_view_offset;
            api->set_stereo_presentation = psx_mod_set_stereo_presentation;
            api->set_local_pair_presentation = psx_mod_set_local_pair_presentation;
            api->activate_render_pass_rate = psx_mod_activate_render_pass_rate;
            api->set_render_pass_flip = psx_mod_set_render_pass_flip;
            api->set_render_pass_netplay = psx_mod_set_render_pass_netplay;
            api->host_symbol = psx_mod_host_symbol;
        });
        // What an earlier session's plug-ins left in the layers above the mod runtime.
        static const ModActivationHooks activation = {
            [] { psx_host_set_hud_draw_cb(nullptr, nullptr); },
            [] {
                psx_projection_reset_session();
                gpu_ws_set_native_scene_predicate(nullptr);
            },
            psx_mod_immediate_begin_activation, psx_mod_immediate_end_activation};
        mod_set_activation_hooks(&activation);
        // Render passes: the OpenGL renderer takes part; the memory map asks the pass policy.
        render_pass_set_renderer(gl_renderer_pass_table());
        render_pass_install_hooks();
        static const RenderPassSessionProbes probes = {nullptr, nullptr, nullptr,
                                                       psx_presentation_fast_forward, nullptr};
        render_pass_set_session_probes(&probes);
        // Activation of in-between frames drives the frame loop's presentation setters.
        static const RenderPassRateHooks rate = {
            [](int source) { return psx_mod_set_frame_interpolation_source(uint32_t(source)); },
            [](int blend) { return psx_mod_set_frame_interpolation_blend(uint32_t(blend)); },
            psx_mod_set_frame_interpolation};
        render_pass_set_rate_hooks(&rate);
        return true;
    }();
    (void)once;
    mod_texture_banks_begin_session(0);
    if (!AmbertideV4::mod_runtime_initialize(mods, id, entry, exe, error)) {
        std::fprintf(stderr, "ambertide: mods unavailable: %s\n", error.c_str());
        std::fprintf(stderr, "ambertide: the game runs without mods this time; save states work as they do without "
                     "mods\n");
        host_frame_mod_host_set_start_notice("Mods are off this run (mods could not be read); save states still work");
        return;
    }
}

// An early end after the worker started: it is joined before the process ends.
static int entry_leave(int code) {
    std::string ignored;
    startup_overlay_worker_join(ignored);
    return code;
}

static int entry_game_mode(StartupSession& s) {
    if (s.cli.headless || s.cli.hidden_window) return -1;
    PsxGameModeInputs in = {psx_env_raw("PSX_GAME_MODE"), psx_env_raw("XDG_CURRENT_DESKTOP"),
                            psx_env_raw("GAMESCOPE_WAYLAND_DISPLAY"), psx_env_raw("SteamGamepadUI"),
                            s.cli.game_mode};
    const char* reason = "";
    if (!psx_game_mode_detect(&in, &reason)) return -1;
    std::error_code ec;
    const bool disc_known =
        s.cli.has_disc || (!s.disc_path.empty() && std::filesystem::is_regular_file(s.disc_path, ec));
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

static int entry_netplay_start(StartupSession& s) {
    if (!s.net.enabled) return -1;
    if (s.disc_path.empty()) {
        std::fprintf(stderr, "ambertide: netplay refused \xE2\x80\x94 no verified disc TOC fingerprint "
                     "(mount the supported .cue dump)\n");
        return refuse_start("netplay_disc", "Disc not valid for online play",
                            "Online play needs a verified disc image and none is selected, so the "
                            "match cannot start. Select the disc image this build needs: its .cue "
                            "file, or a .chd.", disc_player_message_seq());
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
        const AmbertideV4::DiscIdentity id = AmbertideV4::identify_disc(
            s.disc_path, s.game ? s.game->id : std::string(), s.game ? s.game->disc_crc : 0,
            s.game && s.game->has_disc_crc, s.game && s.game->has_disc_crc, &expect);
        const bool ok = id.netplay_ok && !id.toc_fingerprint.empty();
        psx_lobby_set_disc_fp(id.toc_fingerprint.c_str());
        if (!ok) {
            const std::string why = id.netplay_message;
            std::fprintf(stderr, "ambertide: netplay refused \xE2\x80\x94 disc mount not valid for online (%s)\n",
                         why.empty() ? "TOC fingerprint missing or policy failed" : why.c_str());
            return refuse_start("netplay_disc", "Disc not valid for online play",
                                "This disc image cannot be used for online play, so the match cannot "
                                "start.\n\n" + (why.empty() ? std::string("Its track list could not be "
                                "read or does not match the disc this build needs.") : why),
                                disc_player_message_seq());
        }
    }
    if (!s.net.bind_addr[0]) {
        std::fprintf(stderr, "ambertide: netplay refused \xE2\x80\x94 empty bind (bind='%s' peer='%s' "
                     "session=%u)\n", s.net.bind_addr, s.net.peer_addr, s.net.session_id);
        return refuse_start("netplay_address", "Match could not start",
                            "No address to listen on was given for this match, so it cannot start.",
                            disc_player_message_seq());
    }
    s.net.input_player = 0;
    s.net.slot_count = 1;
    // The content digest is the library's field; this build keeps it beside the record. A lobby
    // match over ICE negotiates content itself.
    char digest[65] = "";
    if (s.game && s.game->content_negotiation &&
        !(s.net.transport != 2 && psx_lobby_match_caps() && psx_lobby_match_caps()->present))
        std::snprintf(digest, sizeof digest, "%.64s", AmbertideV4::mod_runtime_session_plan_fp().c_str());
    if (const uint32_t scale = psx_guest_cycle_scale_config(); scale != 1) {
        psx_netplay_timing_tag_digest(digest, scale, (int)psx_gcs_batch());
        std::printf("ambertide: netplay requires guest_cycle_scale %u, batch profile %d on every peer\n",
                    scale, psx_gcs_batch() ? 1 : 0);
    }
    char netplay_seat_why[160] = "";
    const int seat = input_netplay_seat_kind(input_player_input().kind, input_player_input().pad_mode);
    const bool seat_refused = netplay_seat_refusal(seat, s.net.input_player + 1, netplay_seat_why, sizeof netplay_seat_why) != 0;
    if (seat_refused) {
        std::fprintf(stderr, "ambertide: netplay refused \xE2\x80\x94 %s\n", netplay_seat_why);
        if (!netplay_from_lobby())
            return refuse_start("netplay_seat", "Match could not start", netplay_seat_why, disc_player_message_seq());
    }
    const int code = psx_netplay_start(&s.net);
    if (code != 0) {
        const std::string shown = netplay_start_failure(code, &s.net);
        if (!netplay_from_lobby()) return refuse_start_reported(shown, netplay_start_report_text());
        netplay_soft_exit("netplay_start_failed");
        netplay_set_exit_reason(shown.c_str());
        return -1;
    }
    netplay_overlay_pin();
    apply_netplay_local_viewport_aspect(1);
    netplay_apply_profile_aspect();
    const char* transport = psx_netplay_transport_name();
    std::printf("ambertide: netplay transport=%s slot=%d input_player=%d delay=%d force_turn=%d bind=%s peer=%s "
                "session=%u\n", transport, s.net.slot, s.net.input_player, s.net.input_delay, s.net.force_turn ? 1 : 0,
                s.net.bind_addr, std::strcmp(transport, "ice") == 0 ? "(ice)" : s.net.peer_addr, s.net.session_id);
    if (seat_refused) {
        netplay_soft_exit("netplay_seat_not_pad");
        netplay_set_exit_reason(netplay_seat_why);
    }
    return -1;
}

// The value is the slot's number as the save-state panel shows it (1..12), not its index.
static void entry_load_slot_request(void) {
    const char* v = psx_env_raw("PSX_LOAD_SLOT");
    if (!v || !v[0]) return;
    const int slot = savestate_slot_from_number(v);
    if (slot < 0) {
        openxr_ready_record_load_request(-1, "state_load_request_invalid");
        std::fprintf(stderr, "ambertide: PSX_LOAD_SLOT=%s ignored (expected 1..%d, a slot number of the save-state "
                     "panel)\n", v, SAVESTATE_SLOTS);
        return;
    }
    if (psx_netplay_active()) {
        openxr_ready_record_load_request(slot, "state_load_unavailable_netplay");
        std::printf("ambertide: PSX_LOAD_SLOT=%s ignored (use the save-state menu after netplay starts)\n", v);
        return;
    }
    const std::string problem = savestate_slot_problem(slot);
    if (problem.empty() && savestate_request_load(slot)) {
        openxr_ready_record_load_request(slot, nullptr);
        std::printf("ambertide: PSX_LOAD_SLOT=%s staged\n", v);
        return;
    }
    openxr_ready_record_load_request(slot, "state_load_request_refused");
    std::fprintf(stderr, "ambertide: PSX_LOAD_SLOT=%s could not be staged (slot %d %s)\n", v, slot + 1,
                 problem.empty() ? "was refused" : problem.c_str());
}

static int entry_run_and_end(CPUState* cpu) {
    // From here the session's loop takes a signalled exit (its first poll may come a few frames
    // later): the signal's own thread must not run the exit hooks while the emulation runs.
    psx_crash_trace_soft_exit_poll();
    // A match that ended while waiting for its peer goes straight to the teardown.
    if (!netplay_scheduler_entry()) psx_scheduler_run(cpu);
    if (psx_return_to_lobby_requested()) {
        // A recording of the match is finished and kept before the session goes.
        psx::replay_session_shutdown();
        replay_overlay_unpin_if_idle();
        replay_digest_thread_join();
        teardown_game_session_keep_lobby();
        // The match's content plan gives way to the player's own selection.
        AmbertideV4::mod_runtime_end_netplay();
        psx_lobby_disconnect();
        return 0;
    }
    host_frame_session_write_exit_trace(cpu);
    if (psx_env_on("PSX_EXIT_HALT"))
        psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit \xE2\x80\x94 inspect live)");
    // A stop the program did not ask for, once something was running: the guest crashed, and the
    // run must not be reported as a success. (A zeroed ROM with nothing to boot stops at once.)
    const char* stop = psx_interp_last_stop();
    const bool crashed = stop[0] && !psx_interp_program_exited() &&
                         (psx_interp_bios_present() || psx_interp_minimal_kernel_active());
    // The named image's own first instructions cannot run: it is no BIOS, and the player is told
    // so rather than that a game crashed.
    const uint32_t bad_pc = interp_counts().g_unsupported_pc;
    const bool not_a_bios = crashed && interp_counts().g_unsupported_seen && !psx_interp_minimal_kernel_active() &&
                            bad_pc >= 0xBFC00000u && bad_pc < 0xBFC00000u + PSX_BIOS_IMAGE_BYTES;
    if (not_a_bios)
        std::fprintf(stderr, "ambertide: %s\n", disc_bios_not_a_bios_text(stop).c_str());
    else if (crashed)
        std::fprintf(stderr, "ambertide: the guest program crashed: %s (PC=0x%08X)\n", stop, cpu->pc);
    else
        std::printf("ambertide runtime: execution completed, PC=0x%08X\n", cpu->pc);
    psx_verbose_printf("ambertide runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu "
                       "dirty_insns=%llu exit_pc=0x%08X reason=%u iter=%u dispatchable=%u dirty=%u "
                       "in_text=%u want=%u\n",
                       (unsigned long long)interp_counts().g_slice_fired, (unsigned long long)interp_counts().g_slice_irq_taken,
                       (unsigned long long)interp_counts().g_dirty_ram_insns_run, interp_counts().g_slice_exit_pc, interp_counts().g_slice_exit_reason,
                       interp_counts().g_slice_exit_iter, interp_counts().g_slice_exit_dispatchable, interp_counts().g_slice_exit_dirty,
                       interp_counts().g_slice_exit_in_text, interp_counts().g_slice_exit_want);
    shutdown_runtime();
    if (!crashed) return 0;
    psx_crash_trace_set_exit_origin("guest_crash");
    return PSX_EXIT_GUEST_CRASH;
}
