// Player settings and the host's option variables (see the header).
#include "host/startup/player_settings_host.h"

#include <cstdlib>
#include <cstring>

#include "config/player_setting_check.h"
#include "config/runtime_config.h"
#include "host/frame/host_overlay.h"
#include "host/input/pad_rumble.h"
#include "host/input/pad_sampling.h"
#include "host/video/present_sdl.h"
#include "host/input/psx_stick.h"
#include "host/startup/startup_game_defaults.h"
#include "host/startup/startup_session.h"
#include "host/startup/startup_state.h"
#include "host/video/fov_scale.h"
#include "host/video/video_resolution.h"
#include "host/video/video_startup.h"
#include "menu/player_settings.h"
#include "mods/host_enhancements.h"
#include "state/rewind.h"
#include "render_gl/gpu_gl_renderer.h"
#include "core/state_record.h"

// Carries the player's saved settings into the host's variables and reads those variables back as
// text for the settings module. Before the launcher, the settings are applied first; a baseline
// map is then built from the resulting host state and passed to player_settings_configure. After
// the launcher, the saved choices are merged in and applied a second time. The kept intro, the
// audio buffer and the Select allowance sit in g_player_startup, which both passes share.
static PlayerStartupSettings g_player_startup;

const PlayerStartupSettings& startup_player_startup_settings() { return g_player_startup; }
void startup_player_startup_settings_set_audio_buffer_ms(int ms) { g_player_startup.audio_buffer_ms = ms; }
void startup_player_startup_settings_set_title_select_allowed(int allowed) { g_player_startup.title_select_allowed = allowed; }

namespace {

using AmbertideV4::player_setting_text;

const char* boolean(bool v) { return v ? "true" : "false"; }
// pick and index_of are inverses over the same word order: dithering "fine" matches neither "off"
// nor "on", becomes 2, and 2 comes back as "fine".
const char* pick(int v, const char* a, const char* b, const char* c) { return v == 0 ? a : v == 1 ? b : c; }
int index_of(const std::string& t, const char* a, const char* b) { return t == a ? 0 : t == b ? 1 : 2; }

std::string resolution_text(int v) {
    // The first preset with this value gives the text; a value without one is written in digits,
    // which resolution_value reads back through atoi.
    for (const PsxIrPreset& p : k_psx_ir_presets)
        if (p.value == v) return p.name;
    return std::to_string(v);
}

int resolution_value(const std::string& t) {
    for (const PsxIrPreset& p : k_psx_ir_presets) {
        if (std::strlen(p.name) != t.size()) continue;
        bool same = true;
        // Only the given text is lowered, so a preset name has to be in lower case to be found.
        // The length check before this keeps the index inside the name.
        for (size_t i = 0; i < t.size() && same; ++i) same = std::tolower((unsigned char)t[i]) == p.name[i];
        if (same) return p.value;
    }
    return std::atoi(t.c_str());
}

}  // namespace

// The text forms mirror the parsing in apply_extra_player_settings: 1500 thousandths of
// supersampling go out as 1.5 and come back as 1500. A key or word changed on one side needs the
// same change on the other.
std::map<std::string, std::string> player_settings_baseline(bool fast_boot, bool bios_hle, bool keep_intro,
                                                            int buffer_ms, const std::filesystem::path& memcard_dir,
                                                            double fov_scale) {
    // u8string gives UTF-8 whatever the platform's narrow encoding. The characters are copied one
    // by one into the map because in C++20 they are char8_t, which does not convert to
    // std::string.
    const std::u8string dir = memcard_dir.u8string();
    return {
        {"video.antialiasing_mode", pick(video_settings().post_aa, "off", "fxaa", "fxaa_hq")},
        {"video.bloom", player_setting_text(video_settings().bloom)},
        {"video.post_shader", video_post_shader()},
        {"video.supersample", player_setting_text(video_settings().ss_milli / 1000.0)},
        {"video.pgxp_tolerance", player_setting_text(video_settings().pgxp_tolerance)},
        {"video.pgxp_position_fallback", boolean(video_settings().pgxp_position_fallback)},
        {"video.pgxp_preserve_projection", boolean(video_settings().pgxp_preserve_projection)},
        {"video.pgxp_depth_buffer", boolean(video_settings().pgxp_depth_buffer)},
        {"video.fmv_chroma_smoothing", boolean(video_settings().fmv_chroma)},
        {"video.fmv_crop_to_picture", boolean(video_settings().fmv_crop)},
        {"video.texture_lod", video_settings().texture_lod ? "mipmap" : "off"},
        {"video.anisotropic_filtering", player_setting_text(video_settings().aniso)},
        {"video.accurate_blending", boolean(video_settings().accurate_blending)},
        {"video.dithering", pick(video_settings().dithering, "off", "on", "fine")},
        {"video.pgxp_color_correction", boolean(video_settings().pgxp_color_correction)},
        {"video.pgxp_seam", pick(video_settings().pgxp_seam, "off", "fine", "wide")},
        {"video.pgxp_depth_threshold", player_setting_text(video_settings().pgxp_depth_threshold)},
        {"video.texture_window_batching", boolean(gl_renderer_get_texture_window_batching())},
        {"video.frame_generation_method", video_settings().frame_generation_method ? "reprojection" : "redraw"},
        {"video.dynamic_resolution_min", resolution_text(video_settings().dynres_min)},
        {"video.match_display_max_lines", player_setting_text((int)video_settings().match_max_lines)},
        {"video.supersample_disable_at_lines", player_setting_text((int)video_settings().ss_disable_at_lines)},
        {"video.geometry_correction", boolean(video_settings().geometry_correction)},
        {"video.perspective_texturing", boolean(video_settings().perspective_texturing)},
        {"runtime.bios_hle_keep_intro", boolean(keep_intro)},
        {"audio.buffer_ms", player_setting_text(buffer_ms)},
        {"controller.anti_deadzone", player_setting_text(psx_stick_anti_deadzone())},
        {"controller.experimental_jogcon_force_feedback_invert", boolean(psx_jogcon_ffb_inverted())},
        {"controller.select_shortcuts", boolean(launcher_title_shortcuts().select_shortcuts)},
        {"video.low_latency_input", boolean(host_frame_settings()->low_latency_input)},
        {"controller.mouse_capture", boolean(host_frame_settings()->mouse_capture_wanted)},
        {"video.fast_boot", boolean(fast_boot)},
        {"video.bios_hle", boolean(bios_hle)},
        {"video.fov_scale", player_setting_text(fov_scale)},
        {"memcard.dir", std::string(dir.begin(), dir.end())},
        {"controller.mouse_sensitivity", player_setting_text(input_pad_sampling_shared().mouse_sensitivity)},
    };
}

// The Select branch reads g_player_startup.title_select_allowed, which has to be set before the
// call; with 0 there, even a saved "true" is stored as off. Either output pointer may be null, and
// that value is then dropped.
void apply_extra_player_settings(const AmbertideV4::UserSettings& s, bool* keep_intro_out, int* buffer_ms_out) {
    // The loop runs over the known settings, not over the player's map, so an unknown id has no
    // effect here.
    for (const AmbertideV4::PlayerSettingSpec& row : AmbertideV4::kExtraPlayerSettings) {
        const std::string id = AmbertideV4::player_setting_id(row);
        const auto it = s.extra_player_settings.find(id);
        if (it == s.extra_player_settings.end() || !AmbertideV4::player_setting_valid(row, it->second)) continue;
        const std::string& t = it->second;
        const bool on = t == "true";
        const double num = std::strtod(t.c_str(), nullptr);
        const int whole = static_cast<int>(num);
        // A row without a branch in this chain passes the check and then does nothing, so a new
        // entry in kExtraPlayerSettings needs one. Tolerance, position fallback, geometry
        // correction and perspective texturing also raise a second flag beside the value.
        if (id == "video.antialiasing_mode") video_set_post_aa(index_of(t, "off", "fxaa"));
        else if (id == "video.bloom") video_set_bloom((float)num);
        else if (id == "video.post_shader") video_set_post_shader(t);
        else if (id == "video.supersample") {
            // Adding 0.5 rounds to the nearest thousandth instead of cutting: a product of
            // 1004.9999 becomes 1005.4999 and is stored as 1005.
            video_set_title_ss_milli((int)(num * 1000 + 0.5));
            video_set_ss_milli(video_title_ss_milli());
        } else if (id == "video.pgxp_tolerance") video_set_pgxp_tolerance((float)num), video_set_pgxp_tolerance_set(1);
        else if (id == "video.pgxp_position_fallback")
            video_set_pgxp_position_fallback(on), video_set_pgxp_position_fallback_set(1);
        else if (id == "video.pgxp_preserve_projection") video_set_pgxp_preserve_projection(on);
        else if (id == "video.pgxp_depth_buffer") video_set_pgxp_depth_buffer(on);
        else if (id == "video.fmv_chroma_smoothing") video_set_fmv_chroma(on);
        else if (id == "video.fmv_crop_to_picture") video_set_fmv_crop(on);
        else if (id == "video.texture_lod") video_set_texture_lod(t == "off" ? 0 : 1);
        else if (id == "video.anisotropic_filtering") video_set_aniso(whole);
        else if (id == "video.accurate_blending") video_set_accurate_blending(on);
        else if (id == "video.dithering") video_set_dithering(index_of(t, "off", "on"));
        else if (id == "video.pgxp_color_correction") video_set_pgxp_color_correction(on);
        else if (id == "video.pgxp_seam") video_set_pgxp_seam(index_of(t, "off", "fine"));
        else if (id == "video.pgxp_depth_threshold") video_set_pgxp_depth_threshold((float)num);
        else if (id == "video.texture_window_batching") gl_renderer_set_texture_window_batching(on);
        else if (id == "video.frame_generation_method") video_set_frame_generation_method(t == "redraw" ? 0 : 1);
        else if (id == "video.dynamic_resolution_min") video_set_dynres_min(resolution_value(t));
        else if (id == "video.match_display_max_lines") video_set_match_max_lines(whole);
        else if (id == "video.supersample_disable_at_lines") video_set_ss_disable_at_lines(whole);
        else if (id == "video.geometry_correction") video_set_geometry_correction(on), video_set_player_geometry_set(1);
        else if (id == "video.perspective_texturing") video_set_perspective_texturing(on), video_set_player_texture_set(1);
        else if (id == "runtime.bios_hle_keep_intro") { if (keep_intro_out) *keep_intro_out = on; }
        else if (id == "audio.buffer_ms") { if (buffer_ms_out) *buffer_ms_out = whole; }
        else if (id == "controller.anti_deadzone") psx_stick_set_anti_deadzone(whole);
        else if (id == "controller.experimental_jogcon_force_feedback_invert") psx_jogcon_ffb_set_inverted(on);
        else if (id == "controller.select_shortcuts") launcher_title_shortcuts_set_select(g_player_startup.title_select_allowed ? on : 0);
    }
}

namespace {

// The built-in packages' settings; PSX_REWIND and its kin still win, as the rewind module reads them.
void apply_builtin_player_settings(const AmbertideV4::UserSettings& u) {
    // Each has_ flag tells a saved value from an absent one, which leaves the host as it was.
    // Depth and interval go in before the switch, so rewind is not turned on ahead of its new
    // sizes.
    if (u.has_internal_resolution) video_resolution_take_setting(u.internal_resolution);
    if (u.has_rewind_buffer) psx_rewind_set_depth(u.rewind_buffer);
    if (u.has_rewind_interval) psx_rewind_set_interval(u.rewind_interval);
    if (u.has_rewind_enabled) psx_rewind_set_enabled(u.rewind_enabled ? 1 : 0);
}

// Both passes go through here. keep_intro and the audio buffer start again from the game's
// configuration, or from false and 180 without a game, before the player's values go on top;
// otherwise a value from the first pass could linger into the second.
void apply_and_note(StartupSession& s) {
    const AmbertideV4::RuntimeConfig* rt = s.game ? &s.game->runtime : nullptr;
    g_player_startup.keep_intro = rt ? rt->bios_hle_keep_intro : false;
    startup_player_startup_settings_set_audio_buffer_ms(rt ? (int)rt->buffer_ms : 180);
    apply_extra_player_settings(s.settings, &g_player_startup.keep_intro, &g_player_startup.audio_buffer_ms);
    apply_builtin_player_settings(s.settings);
}

}  // namespace

void startup_player_settings(StartupSession& s) {
    const AmbertideV4::RuntimeConfig* rt = s.game ? &s.game->runtime : nullptr;
    // Has to come before apply_and_note, whose Select branch consults it. A run without a game
    // allows the shortcuts.
    startup_player_startup_settings_set_title_select_allowed(rt ? (rt->select_shortcuts ? 1 : 0) : 1);
    apply_and_note(s);
    AmbertideV4::player_settings_set_live_resolution(psx_host_enh_apply_resolution_live);
    const AmbertideV4::UserSettings& u = s.settings;
    // The player's choice wins, then the game's, then false: with no saved fast_boot and a game
    // that asks for it, the baseline says true.
    const bool fast_boot = u.has_fast_boot ? u.fast_boot : (rt ? rt->fast_boot : false);
    const bool bios_hle = u.has_bios_hle ? u.bios_hle : (rt ? rt->bios_hle : false);
    const double fov = u.has_fov_scale ? u.fov_scale : 1.0;
    // The baseline reads the host variables at this moment, so it has to be built after the
    // settings are applied.
    AmbertideV4::player_settings_configure(
        std::filesystem::path(video_player_settings_path()),
        player_settings_baseline(fast_boot, bios_hle, g_player_startup.keep_intro, g_player_startup.audio_buffer_ms, s.memcard_dir, fov));
}

void startup_player_settings_after_launcher(StartupSession& s) {
    // Merging first lets the second apply see what the launcher saved. A setting absent after the
    // merge keeps the value the host already has, apart from keep_intro and the audio buffer,
    // which start over.
    AmbertideV4::player_settings_merge(s.settings);
    apply_and_note(s);
    // The launcher may have changed the scale; the environment still has the last word.
    if (s.settings.has_fov_scale) video_fov_take_setting(s.settings.fov_scale);
    video_fov_apply_env();
}

const PsxStateRecord* player_settings_host_state_records(size_t* count) {
    // Static storage keeps the table valid after the return. count is written unconditionally and
    // must not be null.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("player_settings_host", g_player_startup, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
