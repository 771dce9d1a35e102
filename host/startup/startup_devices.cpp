// Device initialisation, the CPU record and the BIOS boot plan of session set-up. Runs once per
// process on the main thread, after the BIOS and disc are settled and before the scheduler.
#include "host/startup/startup_devices.h"
#include "core/state_record.h"
#include "debug/debug_server_state.h"
#include "host/frame/mod_host_hooks.h"

#include "host/audio/audio_output.h"
#include "host/frame/host_overlay.h"
#include "host/startup/host_state.h"
#include "host/startup/player_settings_host.h"
#include "host/video/display_look.h"
#include "host/video/video_startup.h"

#include "cdrom/disc_identity.h"
#include "cdrom/disc_path.h"
#include "cdrom/iso_reader.h"
#include "core/interrupt_state.h"
#include "core/interrupts.h"
#include "core/kernel_patch_ranges.h"
#include "core/bios_image.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "content/content_state.h"
#include "diag/diag_state.h"
#include "diag/function_trace.h"
#include "enhance/enhance_state.h"
#include "gpu/gpu.h"
#include "exec/bios_hle.h"
#include "exec/interp_bios_backend.h"
#include "exec/psx_bios_backend.h"
#include "state/option_persistence.h"
#include "state/rewind_state.h"
#include "host/disc/disc_roster.h"
#include "host/input/input_ini.h"
#include "host/input/netplay_stub.h"
#include "host/netplay/netplay_exit_reason.h"
#include "host/netplay/netplay_profile_users.h"
#include "host/osd/host_osd.h"
#include "render_gl/gpu_gl_renderer.h"
#include "machine/machine.h"
#include "host/video/live_video.h"
#include "mods/host_enhancements.h"
#include "mods/mods_state.h"
#include "host/disc/boot_program.h"
#include "host/disc/disc_select.h"
#include "host/disc/disc_tray.h"
#include "mods/mod_disc.h"
#include "host/disc/start_refusal.h"
#include "host/startup/startup_session_values.h"
#include "host/startup/text_image_guard.h"
#include "host/startup/unwritable_folders.h"
#include "platform/console.h"
#include "platform/env_switch.h"
#include "config/runtime_paths.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

static const StartupDeviceOps kRealDeviceOps = {
    machine_init,         psx_event_step_conservative_env_init, cdrom_has_disc,
    gpu_set_power_on_video_mode, memcard_init_slots,            audio_session_start,
    gpu_set_vblank_callback, memory_set_sr_ptr,                  psx_irq_set_cause_ptr,
    input_config_session_start,
};

static StartupDeviceOps g_startup_device_ops = kRealDeviceOps;
const StartupDeviceOps* startup_device_ops_get(void) { return &g_startup_device_ops; }
void startup_device_ops_set(const StartupDeviceOps& ops) { g_startup_device_ops = ops; }
void startup_device_ops_reset(void) { g_startup_device_ops = kRealDeviceOps; }

static int startup_refuse_unmounted(const std::string& disc) {
    std::string msg =
        "The disc image was found and verified, but the CD-ROM drive could not mount it, so the "
        "game would boot with an empty drive.\n\nSelected:\n" + disc;
    // The image the drive was given, when it is not the chosen one, and the resolver's word on why.
    const AmbertideV4::DiscPathResolution r = AmbertideV4::resolve_disc_path(disc);
    if (!r.mount.empty() && r.mount != r.chosen) msg += "\nMounted as:\n" + r.mount.string();
    if (!r.message.empty()) msg += "\n\n" + r.message;
    msg += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting "
           "the .bin directly also works.";
    const uint32_t snapshot = disc_player_message_seq();
    launcher_warning("Disc Could Not Be Mounted", msg);
    return refuse_start("disc_not_mounted", "Disc Could Not Be Mounted", msg, snapshot);
}

int startup_init_devices(StartupSession& s) {
    const StartupDeviceOps& d = g_startup_device_ops;
    // No BIOS file (the minimal kernel's boot): the ROM stays zeroed.
    MachineConfig config{};
    config.bios_path = s.cli.bios_path.c_str();
    config.disc_path = s.disc_path.empty() ? nullptr : s.disc_path.c_str();
    diag_state_register();  // the layers above the machine join its state list
    rewind_state_register();
    mods_state_register();
    enhance_state_register();
    content_state_register();
    debug_server_state_register();
    startup_state_register();  // and the host side's beside it
    d.machine_init(&config);
    d.event_step_env_init();
    // The bindings files first: the settings' deadzone then wins over input.ini's.
    d.input_config_session_start(s.argv0, runtime_paths_headless() != 0);
    startup_session_controller_apply(s);  // player 1 after the port's reset, before anything samples it
    if (!s.disc_path.empty() && !d.cdrom_has_disc()) return startup_refuse_unmounted(s.disc_path);

    startup_register_disc_roster(s);
    if (s.game) startup_arm_warm_routes(s.game->runtime);

    int pal = 0;
    if (!s.disc_path.empty()) {
        const std::string expected = s.game ? s.game->id : std::string();
        const uint32_t crc = s.game ? s.game->disc_crc : 0;
        const bool has_crc = s.game && s.game->has_disc_crc;
        AmbertideV4::DiscIdentity id =
            AmbertideV4::identify_disc(s.disc_path, expected, crc, has_crc, has_crc, nullptr);
        pal = id.region == "PAL";
        if (!id.region.empty())
            std::printf("ambertide: disc region %s (serial %s)\n", id.region.c_str(),
                        id.boot_serial.c_str());
    }
    d.gpu_set_power_on_video_mode(pal);
    if (s.game) {
        arm_text_image_guard(s.game->exe, s.game->text_size, s.disc_path);
        startup_apply_disc_speed(s.game->runtime);
    }

    const std::string folder = s.memcard_dir.string(), c1 = s.card1.string(), c2 = s.card2.string();
    const MemcardSlotSetting slots[2] = {{c1.empty() ? nullptr : c1.c_str(), s.card1_enabled ? 1 : 0},
                                         {c2.empty() ? nullptr : c2.c_str(), s.card2_enabled ? 1 : 0}};
    d.memcard_init_slots(folder.c_str(), slots);
    // Save states live in the cards' folder ("states"), settings beside the program.
    startup_report_unwritable_folders({{s.memcard_dir, "memory cards"},
                                       {s.memcard_dir, "save states"},
                                       {exe_dir_from_argv(s.argv0), "settings"}});
    std::atexit(memcard_flush_all);
    std::atexit(game_options_save_now);
    // Audio output comes after the input configuration and before the window.
    startup_host_audio();
    // The look plug-ins asked for, over the configured one; the renderers take it from start-up.
    video_display_look_take_title();
    session_host_look();
    psx_host_enh_set_live_applier(host_look_apply_live);
    psx_host_enh_set_resolution_applier(host_resolution_apply_live);
    // The window and one presentation path (nothing visible when headless), then the host frame.
    netplay_profile_install_users();
    video_startup_configure(s.video_renderer);
    // No refusal record: the player chose the renderer and the line says which one to pick.
    if (netplay_profile_refuses_renderer(s.net.enabled, video_settings().renderer)) return 1;
    if (int rc = video_window_setup(s.window_title.c_str(), s.argv0); rc != 0) return rc;
    if (netplay_profile_refuses_backend(s.net.enabled, video_window().gl_active && gl_renderer_texture_banks_supported())) return 1;
    d.gpu_set_vblank_callback(sdl_vblank_present);
    return -1;
}

void startup_host_audio(void) {
    // Audio-synchronised pacing starts off in every session; with it on the ring would aim at
    // its own short latency instead of the player's buffer.
    psx_audio_sync_set_enabled(0);
    const int target = psx_audio_sync_target(startup_player_startup_settings().audio_buffer_ms);
    g_startup_device_ops.audio_session_start(runtime_paths_headless() != 0, (double)target);
}

void startup_register_disc_roster(StartupSession& s) {
    if (s.program_discs.empty()) return;
    CdromDiscRoster roster{};
    std::vector<std::string> texts;
    for (const std::filesystem::path& p : s.program_discs) texts.push_back(normalize_disc_path_for_launch(p).string());
    const int count = (int)std::min<size_t>(texts.size(), 8);
    for (int i = 0; i < count; ++i) roster.paths[i] = texts[(size_t)i].c_str();
    const int at = roster_index_for_disc(s.program_discs, s.disc_path);
    if (at >= 0 && at < count) s.selected_disc = at + 1;
    cdrom_disc_roster_set(&roster, count, s.selected_disc);
    // Plug-in reads of a multi-disc game go to the disc in the drive.
    if (count > 1)
        mod_runtime_set_mounted_disc_resolver([] { return psx_disc_tray_disc_path(psx_disc_tray_mounted_disc()); },
                                              psx_disc_tray_mounted_disc);
    std::printf("ambertide: runtime disc roster registered=%d selected=%d\n", cdrom_disc_roster_count(),
                cdrom_disc_selected());
}

void startup_arm_warm_routes(const AmbertideV4::RuntimeConfig& rt) {
    for (const AmbertideV4::RuntimeConfig::WarmCdRoute& r : rt.warm_cd_routes) {
        cdrom_register_warm_route(r.arm_lba, r.lbas.data(), (int)r.lbas.size(), r.instant_max_per_frame);
        std::printf("ambertide: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n", r.arm_lba,
                    r.lbas.size(), r.instant_max_per_frame);
    }
}

int startup_disc_speed_divisor(const std::string& speed) {
    if (speed == "instant") return 0;
    if (speed == "4x") return 4;
    if (speed == "2x") return 2;
    return 1;
}

void startup_apply_disc_speed(const AmbertideV4::RuntimeConfig& rt) {
    int divisor = startup_disc_speed_divisor(rt.has_disc_speed ? rt.disc_speed : std::string());
    // A mod's request wins over the game's configuration.
    if (host_frame_mod_host_requests()->disc_speed_divisor >= 0)
        divisor = host_frame_mod_host_requests()->disc_speed_divisor;
    cdrom_set_game_speed(divisor);
    if (host_frame_mod_host_requests()->disc_instant_rate > 0)
        cdrom_set_instant_rate(host_frame_mod_host_requests()->disc_instant_rate);
    else if (rt.has_instant_max_per_frame && rt.instant_max_per_frame > 0)
        cdrom_set_instant_rate((int)rt.instant_max_per_frame);
    if (divisor != 1)
        std::printf("ambertide: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", divisor,
                    cdrom_get_instant_rate());
}

void startup_cpu_record_create(CPUState* cpu) {
    cpu_state_reset(cpu);
    psx_icache_reset();
    cpu->read_word = psx_read_word;
    cpu->write_word = psx_write_word;
    cpu->read_half = psx_read_half;
    cpu->write_half = psx_write_half;
    cpu->read_byte = psx_read_byte;
    cpu->write_byte = psx_write_byte;
}

// What really serves the BIOS, for the boot-plan lines. A backend compiled from the image has
// the HLE layer's names; the interpreter backend runs the ROM itself, or, with no image loaded,
// its built-in minimal kernel, which has no intro to play or skip. Null names mean "the HLE
// layer's own".
struct BootPlanNames {
    const char* backend = nullptr;
    const char* boot = nullptr;
    std::string image;
    bool image_without_code = false;  // a BIOS file was named, but its ROM holds nothing to run
};

static BootPlanNames startup_boot_plan_names(const StartupSession& s) {
    BootPlanNames n;
    const bool interp = !psx_bios_active_backend() || psx_bios_active_backend() == psx_interp_bios() ||
                        psx_bios_active_backend() == psx_bios_find(PSX_INTERP_BIOS_ID);
    const bool rom = psx_interp_bios_present() != 0;
    const bool file = !s.cli.bios_path.empty();
    if ((*bios_image_selected()).image_id && (*bios_image_selected()).image_id[0] && !interp)
        n.image = (*bios_image_selected()).image_id;
    else
        n.image = file ? std::filesystem::path(s.cli.bios_path).filename().string() : "none";
    if (interp && !rom) {
        n.backend = file ? "interpreter (built-in minimal kernel; the BIOS image holds no code)"
                         : "interpreter (built-in minimal kernel)";
        n.image_without_code = file;
        n.boot = "none (no BIOS image; the program starts at once)";
    } else if (interp && !psx_bios_hle_enabled()) {
        n.backend = "interpreter (BIOS image)";
    }
    return n;
}

// An override switch in the HLE family: empty or "0..." off, anything else on.
static void startup_env_override(const char* name, uint32_t& value) {
    if (const char* v = psx_env_raw(name)) value = (v[0] && v[0] != '0') ? 1u : 0u;
}

int startup_bios_boot_plan(StartupSession& s, CPUState* cpu) {
    // {HLE requested, keep intro, fast boot, DeliverEvent anchor, shell anchor, entry known}
    uint32_t in[6] = {};
    const AmbertideV4::RuntimeConfig* rt = s.game ? &s.game->runtime : nullptr;
    const AmbertideV4::UserSettings& u = s.settings;
    in[0] = u.has_bios_hle ? u.bios_hle : (rt ? rt->bios_hle : false);
    in[1] = rt ? rt->bios_hle_keep_intro : false;
    // The player's own choice (settings.toml, saved from the menu or the launcher) wins.
    if (const auto it = u.extra_player_settings.find("runtime.bios_hle_keep_intro");
        it != u.extra_player_settings.end() && (it->second == "true" || it->second == "false"))
        in[1] = it->second == "true";
    in[2] = u.has_fast_boot ? u.fast_boot : (rt ? rt->fast_boot : false);
    // Both sides of a match must boot alike, so the game's own values beat the player's.
    if (s.net.enabled) {
        const NetplayBootMode game_mode{{rt && rt->bios_hle, rt && rt->bios_hle_keep_intro, rt && rt->fast_boot}};
        NetplayBootMode session{{(int32_t)in[0], (int32_t)in[1], (int32_t)in[2]}};
        if (netplay_boot_mode_settle(&game_mode, &session)) {
            static const char kOwnBios[] = "Netplay: this match uses the game's own BIOS setting.";
            std::printf("ambertide: %s\n", kOwnBios);
            host_osd_push(kOwnBios, 8000);
        }
        for (int i = 0; i < 3; ++i) in[i] = (uint32_t)session.flags[i];
    }
    startup_env_override("PSX_BIOS_HLE", in[0]);
    startup_env_override("PSX_BIOS_HLE_KEEP_INTRO", in[1]);
    // The active image's anchors come with the BIOS backend registry; none is linked yet.
    in[3] = 0;
    in[4] = 0;
    in[5] = s.game && s.game->entry_pc != 0;
    const BootPlanNames names = startup_boot_plan_names(s);
    // The player named this image: running something else in its place is said, not only logged.
    if (names.image_without_code)
        std::fprintf(stderr, "ambertide: the BIOS image %s holds no code (its first instruction, at the reset "
                     "address, is zero), so the built-in minimal kernel serves the BIOS calls instead\n",
                     s.cli.bios_path.c_str());
    const char* image_id = "?";
    uint32_t plan[4] = {};
    psx_bios_hle_plan(plan, in);
    if (plan[2])
        std::printf("ambertide: bios_hle kernel-call tier unavailable on %s (no DeliverEvent "
                    "anchor); kernel calls stay LLE\n", image_id);
    if (plan[3])
        std::printf("ambertide: BIOS boot-skip unavailable on %s (no shell entry anchor); playing "
                    "the real intro\n", image_id);
    psx_bios_hle_configure((int)plan[0], (int)plan[1]);
    psx_verbose_printf("ambertide: bios_backend=%s  bios_boot=%s  image=%s\n",
                       names.backend ? names.backend : psx_bios_hle_backend_name(),
                       names.boot ? names.boot
                                  : psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)",
                       names.image.c_str());
    uint32_t rows = 0, capacity = 0;
    if (!psx_kernel_bless_table_fits(&rows, &capacity)) {
        std::fprintf(stderr, "ambertide: FATAL: kernel-bless table of %s has %u rows; the runtime "
                     "holds %u (PSX_KBLESS_MAX_ENTRIES, PS1B-306)\n", image_id, rows, capacity);
        return refuse_start("build_defect", "This build cannot start",
                            "This build is faulty and cannot start: its table of BIOS routines has " +
                                std::to_string(rows) + " rows and the program holds " +
                                std::to_string(capacity) + ". Report it to the people who made the build.",
                            disc_player_message_seq());
    }
    cpu_state_set_boot_vector(cpu);
    return -1;
}

static int startup_refuse_boot_file(const std::string& disc, const std::string& why) {
    std::fprintf(stderr, "ambertide: cannot boot %s: %s\n", disc.c_str(), why.c_str());
    return refuse_start("boot_file", "The game could not be started",
                        "The program on the disc could not be started (" + why + ").\n\nSelected:\n" +
                            disc,
                        disc_player_message_seq());
}

int startup_boot_program(StartupSession& s, CPUState* cpu) {
    std::vector<uint8_t> exe;
    if (!s.disc_path.empty()) {
        DiscBootProgram program = disc_read_boot_program(s.disc_path);
        std::string detail;
        const int verdict = disc_boot_program_verdict(program, &detail);
        // Without a BIOS image the disc's program is the only thing there is to run; a damaged
        // image is refused either way, as the launcher's disc check refuses it.
        if (verdict == 3 || (program.exe.empty() && !psx_interp_bios_present()))
            return startup_refuse_boot_file(s.disc_path, program.why);
        if (verdict == 2) std::fprintf(stderr, "ambertide: %s\n", detail.c_str());
        if (program.exe.empty()) std::printf("ambertide: %s; the BIOS starts alone\n", program.why.c_str());
        else std::printf("ambertide: booting %s from the disc\n", program.name.c_str());
        exe = std::move(program.exe);
    }
    // The game's entry point: the configured one, else the booted executable's own (its header's
    // PC), so that a run without a game.toml still knows when its program was entered.
    uint32_t entry = s.game ? s.game->entry_pc : 0;
    if (!entry && exe.size() >= 0x14)
        entry = uint32_t(exe[0x10]) | uint32_t(exe[0x11]) << 8 | uint32_t(exe[0x12]) << 16 |
                uint32_t(exe[0x13]) << 24;
    if (entry) fntrace_set_game_range(entry);
    // Nothing to run at all (no program, no ROM code): the session ends at once.
    if (exe.empty() && !psx_interp_bios_present()) return -1;
    // A backend made from the exact image runs from the reset vector on its own; the
    // interpreter (also the minimal kernel's) boots the program itself.
    const PsxBiosBackend* backend = psx_bios_find(PSX_INTERP_BIOS_ID);
    if (!backend) backend = psx_interp_bios();
    if (psx_bios_active_backend() && psx_bios_active_backend() != backend) return -1;
    // The launcher's BIOS check makes the same test, so a file it let through starts.
    char stop[96];
    if (!psx_interp_bios_image_runs(memory_get_bios_rom_ptr(), PSX_BIOS_IMAGE_BYTES, stop, sizeof stop)) {
        const std::string text = disc_bios_not_a_bios_text(stop);
        std::fprintf(stderr, "ambertide: %s\n", text.c_str());
        return refuse_start("bios", "The BIOS cannot start", "The " + text.substr(4) + ".", disc_player_message_seq());
    }
    psx_bios_activate(backend);
    char err[128] = "";
    if (!psx_interp_boot(cpu, exe.empty() ? nullptr : exe.data(), exe.size(), err, sizeof err))
        return startup_refuse_boot_file(s.disc_path, err);
    return -1;
}

void startup_cpu_register(CPUState* cpu) {
    input_netplay_stub_install();
    psx_netplay_bind_guest_saves();
    g_startup_device_ops.memory_set_sr_ptr(&cpu->cop0[PSX_COP0_SR]);
    g_startup_device_ops.psx_irq_set_cause_ptr(&cpu->cop0[PSX_COP0_CAUSE]);
    psx_netplay_bind_cpu(cpu);
}

const PsxStateRecord* startup_device_ops_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("startup_device_ops", g_startup_device_ops, PSX_STATE_SETTINGS)};
    *count = 1;
    return kRecords;
}
