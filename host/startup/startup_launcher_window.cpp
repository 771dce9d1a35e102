// Launcher window call of the process entry.
#include "host/startup/startup_launcher_window.h"
#include "core/state_record.h"
#include "host/launcher/launcher_mod_table.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "config/game_toml_edit.h"
#include "config/runtime_paths.h"
#include "content/text_xlate.h"
#include "diag/crash_trace.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_bios_module.h"
#include "host/disc/bios_select.h"
#include "host/disc/disc_select.h"
#include "host/disc/start_refusal.h"
#include "host/launcher/launcher_bios_verify.h"
#include "host/osd/host_osd.h"
#include "host/launcher/launcher_disc_verify.h"
#include "host/launcher/launcher_exchange.h"
#include "host/input/player_devices.h"
#include "host/replay/replay_host.h"
#include "host/startup/startup_session.h"
#include "host/startup/startup_state.h"
#include "host/video/psx_window_icon.h"
#include "launcher/model/codegen_host.h"
#include "launcher/model/codegen_setup.h"
#include "launcher/model/launcher_prepare.h"
#include "launcher/entry/launcher_window.h"
#include "launcher/shell/launcher_boot_timing.h"
#include "menu/player_settings.h"
#include "sio/sio.h"

namespace fs = std::filesystem;

namespace {
int s_launcher_signal = 0;

// Before each launcher frame, as a session's frame polls: a signal is taken on the main thread
// between frames, never ended under the drawing.
int launcher_host_frame(void) {
    if (!s_launcher_signal) s_launcher_signal = psx_crash_trace_soft_exit_take();
    return s_launcher_signal;
}

bool existing_file(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

// The existing part of the path resolved; the absolute path where that fails.
fs::path canonical_or_absolute(const fs::path& p) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(p, ec);
    if (ec) out = fs::absolute(p, ec);
    return ec ? p : out;
}

// disc.cfg and bios.cfg sit beside settings.toml, which start-up finds beside the executable.
fs::path sidecar_folder() {
    return video_player_settings_path().empty() ? fs::path() : fs::path(video_player_settings_path()).parent_path();
}

// Device texts that name no particular gamepad.
bool generic_pad(const std::string& device) {
    return device == "auto" || device == "gamepad" || device == "controller";
}

// The launcher offers the PS1 Mouse and the GunCon, and the runtime drives both in either port.
constexpr bool kMouseSeat = true, kGunSeat = true;

// A seat's device for the record's input source: a named gamepad stays named when the record
// names none.
std::string device_from_record(int32_t source, const char* guid, const std::string& current) {
    if (source == 1) return "keyboard";
    if (source == 2) {
        if (guid[0]) return guid;
        if (AmbertideV4::launcher_source_from_device(current.c_str(), kMouseSeat, kGunSeat) == 2 &&
            !generic_pad(current))
            return current;
        return "gamepad";
    }
    char buf[64];
    return AmbertideV4::launcher_device_from_source(source, current.c_str(), kMouseSeat, kGunSeat, buf, sizeof buf);
}
}  // namespace

void startup_launcher_settings_fill(const AmbertideV4::UserSettings& u, const LauncherSessionView& view,
                                    VantorLauncherCSettings* out) {
    const SessionPlayerValues& v = view.values;
    std::memset(out, 0, sizeof *out);
    const int width = v.window_width > 0 ? v.window_width : u.window_width;
    out->window_width = width;
    out->scale = launcher_window_scale(width);
    out->fullscreen = v.fullscreen;
    out->display_aspect = launcher_aspect_code(v.aspect_num, v.aspect_den);
    out->enable_audio = 1;
    out->audio_freq = 44100;
    out->volume = view.volume;
    out->deadzone[0] = launcher_deadzone_percent(v.p1_deadzone);
    out->deadzone[1] = launcher_deadzone_percent(v.p2_deadzone >= 0 ? v.p2_deadzone : v.deadzone >= 0 ? v.deadzone : 3277);
    const std::string* devices[2] = {&v.controller_device, &v.controller2_device};
    for (int seat = 0; seat < 2; ++seat) {
        const std::string& d = *devices[seat];
        out->player_source[seat] = AmbertideV4::launcher_source_from_device(d.c_str(), kMouseSeat, kGunSeat);
        if (out->player_source[seat] == 2 && !generic_pad(d))
            std::snprintf(out->pad_guid[seat], sizeof out->pad_guid[seat], "%s", d.c_str());
    }
    out->pad_mode[0] = v.controller_mode;
    out->pad_mode[1] = v.controller2_mode;
    // "Keyboard + Mouse" is the keyboard on port 1 with the PS1 Mouse in port 2.
    out->mouse_source = out->player_source[0] == 1 && out->player_source[1] == 3 ? 1 : 0;
    out->renderer_index = view.renderer;
    out->render_thread = v.render_thread ? 1 : 0;
    out->present_thread = v.present_thread ? 1 : 0;
    out->frame_generation = v.frame_generation ? 1 : 0;
    out->frame_interp = v.frame_interpolation ? 1 : 0;
    out->interp_fps = v.frame_interpolation_fps;
    out->vsync = launcher_vsync_code(v.vsync);
    int32_t fallback[4];
    startup_session_hotkey_defaults(fallback);
    for (int i = 0; i < 4; ++i) out->hotkey_pads[i] = launcher_pad_hotkey_code(v.hotkey_pads[i], fallback[i]);
    out->fast_forward_speed = launcher_fast_forward_tenths(v.fast_forward_speed);
    out->fast_forward_mode = v.fast_forward_toggle ? 1 : 0;
    out->skip_fmv = v.auto_skip_fmv ? 1 : 0;
    out->skip_launcher = u.has_skip_launcher && u.skip_launcher ? 1 : 0;
    // The record's card switches: 1 inserted, -1 removed (0 would read as inserted).
    out->memcard_enable[0] = u.enable1 ? 1 : -1;
    out->memcard_enable[1] = u.enable2 ? 1 : -1;
    out->record_replay = view.record_replay ? 1 : 0;
    out->multitap_analog = view.multitap_analog ? 1 : 0;
    for (int slot = 0; slot < 2; ++slot)
        std::snprintf(out->memcard_path[slot], sizeof out->memcard_path[slot], "%s", view.card_paths[slot].c_str());
    if (view.bios_offered) std::snprintf(out->bios_path, sizeof out->bios_path, "%s", view.bios.c_str());
    for (size_t i = 0; i < view.languages.size(); ++i)
        if (view.languages[i].code == view.language) out->language = static_cast<int32_t>(i);
}

void startup_launcher_offer_languages(const LauncherSessionView& view, std::vector<const char*>* labels,
                                      VantorLauncherCGameInfo* game) {
    labels->clear();
    for (const auto& l : view.languages) labels->push_back(l.label.empty() ? l.code.c_str() : l.label.c_str());
    game->languages = labels->empty() ? nullptr : labels->data();
    game->language_count = static_cast<int32_t>(labels->size());
}

bool startup_launcher_settings_take(const VantorLauncherCSettings& before, const VantorLauncherCSettings& after,
                                    AmbertideV4::UserSettings* u, LauncherSessionView* view) {
    SessionPlayerValues& v = view->values;
    bool changed = false;
    // True when the player changed the field; marks the settings as changed.
    auto moved = [&](int32_t was, int32_t now, bool* has) {
        if (was == now) return false;
        *has = changed = true;
        return true;
    };
    auto moved_flag = [&](int32_t was, int32_t now, bool* has) { return moved(was != 0, now != 0, has); };

    if (moved(before.renderer_index, after.renderer_index, &u->has_renderer))
        view->renderer = u->renderer = after.renderer_index;
    if (moved_flag(before.skip_launcher, after.skip_launcher, &u->has_skip_launcher))
        u->skip_launcher = after.skip_launcher != 0;
    if (moved(before.fullscreen, after.fullscreen, &u->has_fullscreen)) v.fullscreen = u->fullscreen = after.fullscreen;
    if (after.window_width > 0 && moved(before.window_width, after.window_width, &u->has_window_width))
        v.window_width = u->window_width = after.window_width;
    if (moved(before.display_aspect, after.display_aspect, &u->has_aspect_ratio)) {
        launcher_aspect_from_code(after.display_aspect, &u->aspect_num, &u->aspect_den);
        v.aspect_num = u->aspect_num, v.aspect_den = u->aspect_den;
    }
    if (moved(before.deadzone[0], after.deadzone[0], &u->has_player_deadzone[0])) {
        u->has_deadzone = true;
        const int dz = launcher_deadzone_from_percent(after.deadzone[0]);
        v.p1_deadzone = v.deadzone = u->player_deadzone[0] = u->deadzone = dz;
    }
    if (moved(before.deadzone[1], after.deadzone[1], &u->has_player_deadzone[1]))
        v.p2_deadzone = u->player_deadzone[1] = launcher_deadzone_from_percent(after.deadzone[1]);
    std::string* devices[2] = {&v.controller_device, &v.controller2_device};
    for (int seat = 0; seat < 2; ++seat) {
        if (after.player_source[seat] == before.player_source[seat] &&
            std::strncmp(after.pad_guid[seat], before.pad_guid[seat], sizeof before.pad_guid[seat]) == 0)
            continue;
        char guid[sizeof after.pad_guid[0] + 1] = {};
        std::memcpy(guid, after.pad_guid[seat], sizeof after.pad_guid[seat]);
        const std::string device = device_from_record(after.player_source[seat], guid, *devices[seat]);
        if (device != *devices[seat]) {
            *devices[seat] = u->player_device[seat] = device;
            u->has_player_device[seat] = changed = true;
        }
    }
    // A mod's forced mode wins, then the game's locked one; port 2's is the player's.
    if (input_pad_external_mode_override() < 0 && after.pad_mode[0] >= 1 && after.pad_mode[0] <= 3 &&
        moved(before.pad_mode[0], after.pad_mode[0], &u->has_player_pad_mode[0]))
        v.controller_mode = u->player_pad_mode[0] = after.pad_mode[0];
    if (after.pad_mode[1] >= 1 && after.pad_mode[1] <= 3 &&
        moved(before.pad_mode[1], after.pad_mode[1], &u->has_player_pad_mode[1]))
        v.controller2_mode = u->player_pad_mode[1] = after.pad_mode[1];
    if (moved_flag(before.render_thread, after.render_thread, &u->has_render_thread))
        v.render_thread = u->render_thread = after.render_thread != 0;
    if (moved_flag(before.present_thread, after.present_thread, &u->has_present_thread))
        v.present_thread = u->present_thread = after.present_thread != 0;
    if (moved_flag(before.frame_generation, after.frame_generation, &u->has_frame_generation))
        v.frame_generation = u->frame_generation = after.frame_generation != 0;
    if (moved_flag(before.frame_interp, after.frame_interp, &u->has_frame_interpolation))
        v.frame_interpolation = u->frame_interpolation = after.frame_interp != 0;
    if (moved(before.interp_fps, after.interp_fps, &u->has_frame_interpolation_fps))
        v.frame_interpolation_fps = u->frame_interpolation_fps = after.interp_fps;
    // A code the session has no mode for leaves the mode as it was, and nothing is saved.
    if (after.vsync >= 1 && after.vsync <= 4 && moved(before.vsync, after.vsync, &u->has_vsync))
        v.vsync = u->vsync = launcher_vsync_from_code(after.vsync, v.vsync);

    int32_t fallback[4];
    const bool defaults_shown = startup_session_hotkey_defaults(fallback);
    int32_t* const pads[4] = {&u->rewind_pad, &u->save_state_menu_pad, &u->fast_forward_pad,
                              &u->fast_forward_toggle_pad};
    bool* const has_pads[4] = {&u->has_rewind_pad, &u->has_save_state_menu_pad, &u->has_fast_forward_pad,
                               &u->has_fast_forward_toggle_pad};
    // The launcher puts its default in place of an unbound hotkey: coming back as that default,
    // the hotkey was left as it was, and stays unbound.
    for (int i = 0; i < 4; ++i) {
        const int32_t shown = before.hotkey_pads[i] == 0 && defaults_shown ? fallback[i] : before.hotkey_pads[i];
        if (after.hotkey_pads[i] != shown && moved(before.hotkey_pads[i], after.hotkey_pads[i], has_pads[i]))
            v.hotkey_pads[i] = *pads[i] = launcher_pad_hotkey_code(after.hotkey_pads[i], fallback[i]);
    }
    if (moved(before.fast_forward_speed, after.fast_forward_speed, &u->has_fast_forward_speed))
        v.fast_forward_speed = u->fast_forward_speed = launcher_fast_forward_from_tenths(after.fast_forward_speed);
    if (moved_flag(before.fast_forward_mode, after.fast_forward_mode, &u->has_fast_forward_mode))
        v.fast_forward_toggle = u->fast_forward_mode = after.fast_forward_mode != 0;
    if (moved_flag(before.skip_fmv, after.skip_fmv, &u->has_auto_skip_fmv))
        v.auto_skip_fmv = u->auto_skip_fmv = after.skip_fmv != 0;

    // The launcher keeps a card as 1 or 0, the record as 1 or -1: compare inserted or not.
    for (int slot = 0; slot < 2; ++slot)
        if (moved(before.memcard_enable[slot] > 0, after.memcard_enable[slot] > 0,
                  slot ? &u->has_enable2 : &u->has_enable1))
            (slot ? u->enable2 : u->enable1) = after.memcard_enable[slot] > 0;
    for (int slot = 0; slot < 2; ++slot) {
        const char* path = after.memcard_path[slot];
        if (path[0] && std::strncmp(path, before.memcard_path[slot], sizeof before.memcard_path[slot]) != 0) {
            (slot ? u->card2 : u->card1) = path;
            (slot ? u->has_card2 : u->has_card1) = changed = true;
            view->card_paths[slot] = path;
        }
    }
    if (moved_flag(before.multitap_analog, after.multitap_analog, &u->has_multitap_analog))
        view->multitap_analog = u->multitap_analog = !input_player_switches().force_digital_pads && after.multitap_analog != 0;
    if (after.disc_selected > 0 && moved(before.disc_selected, after.disc_selected, &u->has_selected))
        u->selected = after.disc_selected;
    if (after.language != before.language && after.language >= 0 &&
        static_cast<size_t>(after.language) < view->languages.size() &&
        view->languages[static_cast<size_t>(after.language)].code != view->language) {
        view->language = u->language = view->languages[static_cast<size_t>(after.language)].code;
        u->has_language = changed = true;
    }

    view->volume = after.volume < 0 ? 0 : (after.volume > 100 ? 100 : after.volume);
    view->record_replay = after.record_replay > 0;
    return changed;
}

std::string startup_launcher_region(const StartupSession& s) {
    if (!s.game) return {};
    return s.game->region.empty() ? region_label_from_serial(s.game->id) : s.game->region;
}

void startup_launcher_adopt_bios(const StartupSession& s) {
    if (!ae_bios_selectable(s.setup_host) || (s.cli.bios_chosen && !s.cli.bios_path.empty())) return;
    const fs::path folder = sidecar_folder();
    std::error_code ec;
    // bios.cfg, even an empty one, is the player's last answer: the search runs only before there is one.
    if (folder.empty() || fs::exists(folder / "bios.cfg", ec) || ec) return;
    const fs::path found = disc_discover_retail_bios_near(s.argv0);
    if (found.empty()) return;
    write_cached_path_in(folder, "bios.cfg", found);
    std::fprintf(stderr, "ambertide: setup adopted retail BIOS %s\n", found.string().c_str());
}

LauncherSessionView startup_launcher_view(const StartupSession& s, int renderer_count) {
    LauncherSessionView view;
    view.values = startup_session_values_read(s);
    view.renderer = s.video_renderer >= 0 ? s.video_renderer : (s.game ? s.game->runtime.renderer : 1);
    if (view.renderer < 0 || view.renderer >= renderer_count) view.renderer = 1;
    // Software is shown only when the player chose it; otherwise the launcher offers OpenGL.
    if (view.renderer == 0 && !s.settings.has_renderer) view.renderer = 1;
    view.volume = host_volume_get();
    view.record_replay = replay_host_launcher_record();
    view.multitap_analog = sio_get_multitap_analog() != 0;
    view.card_paths[0] = (s.card1.empty() ? s.memcard_dir / "card1.mcd" : s.card1).string();
    view.card_paths[1] = (s.card2.empty() ? s.memcard_dir / "card2.mcd" : s.card2).string();
    view.bios_offered = ae_bios_selectable(s.setup_host);
    if (view.bios_offered) {
        const fs::path bios = s.cli.bios_chosen && !s.cli.bios_path.empty()
                                  ? fs::path(s.cli.bios_path)
                                  : read_cached_path_in(sidecar_folder(), "bios.cfg");
        if (existing_file(bios)) view.bios = canonical_or_absolute(bios).string();
        // A BIOS the player named (--bios, settings.toml) is the one the start will use, so the
        // launcher shows it also when it is gone and holds PLAY back; a stale bios.cfg is forgotten.
        else if (s.cli.bios_chosen && !bios.empty()) view.bios = fs::absolute(bios).lexically_normal().string();
    }
    if (s.game) {
        view.languages = s.game->runtime.languages;
        view.language = s.game->runtime.language;
    }
    if (s.settings.has_language) view.language = s.settings.language;
    // A --disc image that exists is what the player asked for: the launcher shows it first.
    view.disc = s.disc_path;
    if (s.cli.has_disc) {
        const fs::path disc = normalize_disc_path_for_launch(s.cli.disc_path);
        if (existing_file(disc)) view.disc = disc.string();
    }
    return view;
}

void startup_launcher_settings_back(StartupSession& s, int result, const VantorLauncherCSettings& before,
                                    const VantorLauncherCSettings& after, LauncherSessionView view,
                                    const std::string& chosen_disc) {
    if (result != 0 && result != 1) return;
    AmbertideV4::UserSettings u = s.settings;
    // The launcher's option rows saved what they changed as they went: keep it when writing below.
    AmbertideV4::player_settings_merge(u);
    const std::string language = view.language;
    bool changed = startup_launcher_settings_take(before, after, &u, &view);
    // The tables were loaded for the language configured at start-up.
    if (result == 0 && view.language != language) text_xlate_set_language(view.language.c_str());
    // The sidecars and the picks in settings.toml are remembered only for a game that starts.
    const LauncherPicks picks = result == 0 ? startup_launcher_remember_picks(after, view, chosen_disc, &u, &changed)
                                            : LauncherPicks{};
    if (view.volume != before.volume) host_volume_set(view.volume);
    replay_host_set_launcher_record(view.record_replay);
    if ((before.multitap_analog != 0) != (after.multitap_analog != 0)) {
        sio_set_multitap_analog(view.multitap_analog ? 1 : 0);
        // The game's own file keeps the choice for every later start; a failed write only loses that.
        if (!input_player_switches().force_digital_pads && !s.game_toml.empty())
            (void)AmbertideV4::upsert_game_toml_controller_bool(s.game_toml, "multitap_analog", view.multitap_analog);
    }
    if (result == 0) {
        if (!picks.disc.empty()) {
            s.disc_path = picks.disc;
            // --disc only chose what the launcher showed first; the player's pick is the disc now.
            if (s.cli.has_disc) s.cli.disc_path = picks.disc;
        }
        if (view.bios_offered) {
            s.cli.bios_path = picks.bios;
            s.cli.bios_chosen = !picks.bios.empty();
        }
    }
    if (!changed) return;
    // Never over an unreadable file: the player's other settings would be lost with it.
    if (!s.settings.parse_failed && !video_player_settings_path().empty() &&
        !AmbertideV4::save_user_settings(video_player_settings_path(), u))
        std::fprintf(stderr, "ambertide: could not write %s\n", video_player_settings_path().c_str());
    s.settings = u;
    if (result != 0) return;
    startup_session_values_apply(view.values, s);
    if (u.has_renderer) s.video_renderer = u.renderer;
    if (u.has_card1 && !u.card1.empty()) s.card1 = anchor_card_path(s.argv0, u.card1);
    if (u.has_card2 && !u.card2.empty()) s.card2 = anchor_card_path(s.argv0, u.card2);
    s.card1_enabled = u.enable1;
    s.card2_enabled = u.enable2;
    if (after.disc_selected > 0) s.selected_disc = after.disc_selected;
}

LauncherPicks startup_launcher_remember_picks(const VantorLauncherCSettings& after, const LauncherSessionView& view,
                                              const std::string& chosen_disc, AmbertideV4::UserSettings* u,
                                              bool* changed) {
    LauncherPicks picks;
    if (!chosen_disc.empty()) {
        picks.disc = normalize_disc_path_for_launch(chosen_disc).string();
        if (read_cached_path_in(sidecar_folder(), "disc.cfg") != fs::path(picks.disc))
            write_cached_path_in(sidecar_folder(), "disc.cfg", picks.disc);
        // The next start's default disc is the one settings.toml remembers.
        const fs::path was = u->has_disc_path ? resolve_persisted_disc_path(u->disc_path, sidecar_folder())
                                              : fs::path();
        if (was.lexically_normal() != fs::path(picks.disc).lexically_normal()) {
            u->disc_path = picks.disc;
            u->has_disc_path = *changed = true;
        }
    }
    if (view.bios_offered) {
        char named[sizeof after.bios_path + 1] = {};
        std::memcpy(named, after.bios_path, sizeof after.bios_path);
        if (named[0] && existing_file(named)) picks.bios = canonical_or_absolute(named).string();
        // A gone BIOS the player kept stays theirs; only their own change (Use OpenBIOS, another
        // file) replaces it.
        else if (named[0] && view.bios == named) picks.bios = named;
        if (read_cached_path_in(sidecar_folder(), "bios.cfg") != fs::path(picks.bios))
            write_cached_path_in(sidecar_folder(), "bios.cfg", picks.bios);
        // Only the player's own change goes into settings.toml: a BIOS shown from bios.cfg and
        // kept stays remembered there alone.
        if (picks.bios != view.bios) {
            u->bios_path = picks.bios;
            u->has_bios_path = !picks.bios.empty();
            *changed = true;
        }
    }
    return picks;
}

void startup_launcher_offer_preparation(VantorLauncherCGameInfo* game, const fs::path& exe_dir) {
    if (!game) return;
    if (!find_product_file_in(exe_dir, "tools/prepare_disc.py").empty()) {
        game->prepare_disc = ae_prepare_disc;
        game->setup_action_label = "Convert 2448-byte dump\xE2\x80\xA6";
        game->setup_action_help = "If you have a 2448-byte/sector EmDu ISO dump, convert it to a MODE2/2352 .bin/.cue "
                                  "under emdu/ (same as tools/prepare_disc.py).";
    }
    if (game->generate || game->bios_prepare || !psx_bios_module_supported(exe_dir.string().c_str())) return;
    game->bios_prepare = ae_bios_prepare;
    game->bios_prepare_title = "Prepare this BIOS";
    game->bios_prepare_note = "This BIOS is not part of the build yet. Preparing it compiles a backend from your own "
                              "image on this machine, once (about a minute); no disc or rebuild is needed. Or use "
                              "OpenBIOS to play now.";
    game->bios_prepare_button = "Prepare BIOS";
    game->bios_prepare_progress_text = "Compiling your BIOS for this build\xE2\x80\xA6";
    game->bios_prepare_done_text = "BIOS ready \xE2\x80\x94 continue to the launcher.";
}

int startup_launcher_signal(void) { return s_launcher_signal; }

int startup_run_launcher_window(StartupSession& s, std::string* chosen) {
    // The game may follow in this process: the launcher leaves SDL running when its window closes.
    launcher_boot_timing_mark("host:before_sdl_init");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "ambertide: no launcher window: %s\n", SDL_GetError());
        return 2;  // the session starts as without a launcher and tries SDL again itself
    }
    launcher_boot_timing_mark("host:after_sdl_init");
    vantor_launcher_set_preserve_sdl(1);
    VantorLauncherCGameInfo game;
    std::memset(&game, 0, sizeof game);
    ae_vui_set_sidecar_paths(s.argv0);
    const AmbertideV4::RuntimeConfig* rt = s.game ? &s.game->runtime : nullptr;
    // A multi-disc set: the launcher lists it and picks the disc to start.
    std::vector<std::string> paths;
    std::vector<const char*> path_ptrs;
    if (s.program_discs.size() > 1)
        for (const auto& p : s.program_discs) paths.push_back(p.string());
    for (const auto& p : paths) path_ptrs.push_back(p.c_str());
    const std::string region = startup_launcher_region(s);
    ae_fill_psx_launcher_game_info(&game, s.window_title.c_str(), region.empty() ? nullptr : region.c_str(),
                                   s.game ? s.game->players : 1, s.game && s.game->offer_vulkan, rt && rt->lock_mode,
                                   rt && rt->lock_device, rt && rt->has_pad_modes ? rt->p1_mode : 1,
                                   path_ptrs.data(), static_cast<int>(path_ptrs.size()));
    game.window_icon_path = psx_window_icon_path(s.argv0);
    // The installed mods' features, and the runtime's own settings as mod options (saved to
    // settings.toml as they change).
    game.mod_provider = AmbertideV4::player_settings_provider(launcher_mod_table());
    // Start points: the save-state root the session will use, beside the build's own folder.
    const std::string start_saves = (s.memcard_dir / "states").string();
    const std::string start_base = exe_dir_from_argv(s.argv0).string();
    game.start_saves_dir = start_saves.c_str();
    game.start_base_dir = start_base.c_str();
    // The setup host's generate, rebuild and toolchain hooks; the product binds no record, so
    // this leaves its description as it is.
    ambertide_codegen_host_set_start_note(psx_start_note_launcher);
    psx_game_codegen_setup_apply(&game);
    // A back end that generates the BIOS's code makes the player's BIOS a choice, with no retail
    // backend built in yet.
    startup_launcher_offer_preparation(&game, exe_dir_from_argv(s.argv0));
    launcher_set_can_regen(game.setup_available && game.generate);
    if (launcher_can_regen() || ae_bios_selectable(s.setup_host)) game.uses_bios = 1;
    startup_launcher_adopt_bios(s);
    const LauncherSessionView view = startup_launcher_view(s, game.renderer_count);
    std::vector<const char*> language_labels;
    startup_launcher_offer_languages(view, &language_labels, &game);
    VantorLauncherCSettings before, settings, defaults;
    startup_launcher_settings_fill(s.settings, view, &before);
    before.disc_selected = s.program_discs.size() > 1 ? s.selected_disc : 0;
    settings = before;
    // "Restore Defaults" returns to what a first start shows: no settings.toml, the game's own
    // renderer, full volume; the files the player chose are the session's.
    LauncherSessionView fresh = view;
    fresh.values = SessionPlayerValues{};
    // A pad hotkey of 0 is unbound: a first start has the title's defaults.
    startup_session_hotkey_defaults(fresh.values.hotkey_pads);
    fresh.renderer = s.game && s.game->runtime.renderer >= 0 && s.game->runtime.renderer < game.renderer_count
                         ? s.game->runtime.renderer
                         : 1;
    if (fresh.renderer == 0) fresh.renderer = 1;
    fresh.volume = 100;
    if (s.game) fresh.language = s.game->runtime.language;
    startup_launcher_settings_fill(AmbertideV4::UserSettings{}, fresh, &defaults);
    defaults.disc_selected = before.disc_selected;
    game.defaults_settings = &defaults;
    game.restore_saved_defaults = AmbertideV4::player_settings_restore_defaults;
    game.cover_server = s.settings.has_cover_server ? s.settings.cover_server.c_str() : nullptr;
    game.host_frame = launcher_host_frame;
    launcher_boot_timing_mark("host:setup_checks_done");
    char out[1024] = {};
    launcher_boot_timing_mark("host:before_run_window");
    const int r = vantor_launcher_run_window(s.window_title.c_str(), &settings, &game, nullptr,
                                             view.disc.empty() ? nullptr : view.disc.c_str(), out, sizeof out);
    launcher_boot_timing_mark("host:after_run_window");
    // A setup job still running when the player closed the launcher is stopped (its tools and
    // their children ended) while the description its hooks came from is still in scope.
    launcher_prepare_shutdown();
    if (chosen) *chosen = out;
    startup_launcher_settings_back(s, r, before, settings, view,
                                   r == LAUNCHER_RUN_PLAY ? std::string(out) : std::string());
    return r;
}

const PsxStateRecord* startup_launcher_window_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("startup_launcher_window.signal", s_launcher_signal, PSX_STATE_SESSION)};
    *count = 1;
    return kRecords;
}
