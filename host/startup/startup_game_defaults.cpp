// game.toml defaults into the session variables, in the order start-up applies them.
#include "host/startup/startup_game_defaults.h"

#include "host/frame/fast_forward.h"
#include "host/video/frame_pacing.h"
#include "host/frame/host_overlay.h"
#include "host/input/pad_rumble.h"
#include "host/input/player_devices.h"
#include "host/video/present_sdl.h"
#include "host/input/psx_stick.h"
#include "host/video/video_resolution.h"
#include "host/video/video_startup.h"
#include "render_gl/gpu_gl_renderer.h"

#include <SDL.h>

#include <cstdio>


// Copies values from an already parsed RuntimeConfig into the setters of the video, launcher,
// frame and input modules, and for the controller rows also into StartupSession. No state is kept
// here, so a later caller of the same setters simply wins. Switches go over as 0 or 1, and rows
// with a has_ flag are either guarded by it or passed on together with it, so an absent row can be
// told from a configured zero. The controller step calls the direct shortcut function itself,
// after the Select shortcuts have been dealt with, and that order matters.
void startup_apply_video_defaults(const AmbertideV4::RuntimeConfig& rt) {
    launcher_title_offers_set(rt.offer_render_pipeline, rt.offer_frame_interpolation);
    video_set_depth24_trailing_margin((int)rt.depth24_trailing_margin);
    video_set_depth24_trailing_margin_set(rt.has_depth24_trailing_margin ? 1 : 0);
    video_set_title_scale((int)rt.supersampling);
    // The live scale is read back from the title's value, so the title setter has to run first;
    // swapped, the live scale would take whatever title value was there before. The resolution and
    // the milli scale below follow the same pattern.
    video_set_scale(video_title_scale());
    video_set_title_resolution(rt.internal_resolution);
    video_set_internal_res(video_title_resolution());
    video_set_fmv_crop(rt.fmv_crop_to_picture ? 1 : 0);
    video_set_ref_lines((int32_t)rt.resolution_reference_lines);
    video_set_match_max_lines((int32_t)rt.match_display_max_lines);
    video_set_ss_disable_at_lines((int32_t)rt.supersample_disable_at_lines);
    // Preset -2 is the dynamic resolution itself.
    video_set_dynres((rt.dynamic_resolution || rt.internal_resolution == -2) ? 1 : 0);
    video_set_dynres_min(rt.dynamic_resolution_min);
    // A width of zero or less leaves the current window width untouched.
    if (rt.window_width > 0) video_set_win_w((int)rt.window_width);
    video_set_aa(rt.antialiasing ? 1 : 0);
    video_set_bloom(rt.bloom);
    video_set_post_aa(rt.antialiasing_mode);
    // u8string gives UTF-8 on every platform, but as char8_t, which does not convert to
    // std::string; the bytes are therefore copied one by one.
    const std::u8string shader = rt.post_shader.u8string();
    video_set_post_shader(std::string(shader.begin(), shader.end()));
    video_set_pgxp_tolerance((float)rt.pgxp_tolerance);
    video_set_title_ss_milli(rt.supersample_milli);
    video_set_ss_milli(video_title_ss_milli());
    video_set_texfilter(rt.texture_filtering);
    video_set_fmv_filter(rt.fmv_filter);
    video_set_geometry_correction(rt.geometry_correction ? 1 : 0);
    video_set_perspective_texturing(rt.perspective_texturing ? 1 : 0);
    video_set_pgxp_cpu_mode(rt.pgxp_cpu_mode ? 1 : 0);
    video_set_pgxp_tolerance_set(rt.has_pgxp_tolerance ? 1 : 0);
    video_set_pgxp_position_fallback_set(rt.has_pgxp_position_fallback ? 1 : 0);
    video_set_pgxp_position_fallback(rt.pgxp_position_fallback ? 1 : 0);
    video_set_pgxp_preserve_projection(rt.pgxp_preserve_projection ? 1 : 0);
    video_set_pgxp_mod_only(rt.pgxp_mod_only ? 1 : 0);
    video_set_pgxp_depth_buffer(rt.pgxp_depth_buffer ? 1 : 0);
    video_set_fmv_chroma(rt.fmv_chroma_smoothing ? 1 : 0);
    video_set_texture_lod(rt.texture_lod);
    video_set_aniso(rt.anisotropic_filtering);
    video_set_pgxp_depth_threshold((float)rt.pgxp_depth_threshold);
    video_set_accurate_blending(rt.accurate_blending ? 1 : 0);
    video_set_scanline_strength((float)rt.scanline_strength);
    video_set_dithering(rt.dithering);
    video_set_pgxp_color_correction(rt.pgxp_color_correction ? 1 : 0);
    video_set_pgxp_seam(rt.pgxp_seam);
    video_set_renderer(rt.renderer);
    video_set_screen(rt.crt_filter);
    video_set_scanlines(rt.scanlines ? 1 : 0);
    video_set_aspect_num(rt.aspect_num);
    video_set_aspect_den(rt.aspect_den);
}

void startup_apply_present_defaults(const AmbertideV4::RuntimeConfig& rt) {
    host_frame_set_low_latency_input(rt.low_latency_input ? 1 : 0);
    gl_renderer_set_texture_window_batching(rt.texture_window_batching ? 1 : 0);
    video_set_render_thread(rt.render_thread ? 1 : 0);
    video_set_frame_generation(rt.frame_generation ? 1 : 0);
    video_set_frame_generation_method(rt.frame_generation_method);
    video_set_present_thread(rt.present_thread ? 1 : 0);
    video_set_vsync(rt.vsync);
    frame_pacing_set_frame_interpolation(rt.frame_interpolation ? 1 : 0);
    frame_pacing_set_frame_interpolation_fps(rt.frame_interpolation_fps);
    // Starts from the settings in force and replaces five fields, so anything else the struct
    // holds survives. The edits are to a local copy and count for nothing until it is written back
    // at the end.
    FmvSkipSettings fmv = host_frame_fmv_skip_settings();
    fmv.total_table = rt.fmv_skip_total_table;
    fmv.movie_id = rt.fmv_skip_movie_id;
    fmv.end_total = (uint16_t)rt.fmv_skip_end_total;
    fmv.no_xa = rt.fmv_skip_no_xa ? 1 : 0;
    fmv.no_xa_hold = (int)rt.fmv_skip_no_xa_hold;
    host_frame_fmv_skip_settings_set(fmv);
}

bool startup_apply_direct_shortcut(const std::string& action, const std::string& button) {
    // The position in this table is the action number given to both the launcher rule and the
    // hotkey slot, so reordering the names would bind other actions. The match is exact, including
    // case.
    static const char* const kActions[] = {"rewind", "save_state_menu", "fast_forward", "fast_forward_toggle"};
    int index = -1;
    for (int i = 0; i < 4; ++i)
        if (action == kActions[i]) index = i;
    // SDL answers -1 for a name it does not know, which the range test below catches.
    const int b = (int)SDL_GameControllerGetButtonFromString(button.c_str());
    if (index < 0 || b < 0 || b > 25) {
        std::fprintf(stderr, "ambertide: [controller] direct_shortcut '%s' / button '%s' not recognised; ignored\n",
                     action.c_str(), button.c_str());
        // Leaves before any setter has run, so earlier bindings stay as they were.
        return false;
    }
    launcher_title_shortcuts_set_direct(index);
    input_player_set_title_direct_button(b);
    // The code is 1000 plus a mask with the button's bit set: "a" is button 0 and gives 1001,
    // "start" is button 6 and gives 1000 + 64 = 1064.
    host_frame_set_pad_hotkey(index, 1000 + (1 << b));
    return true;
}

void startup_apply_controller_defaults(const AmbertideV4::RuntimeConfig& rt, StartupSession& s) {
    video_set_audio_spu_hq(rt.spu_hq ? 1 : 0);
    host_frame_fmv_skip_set_auto(rt.auto_skip_fmv ? 1 : 0);
    psx_jogcon_ffb_set_title_default(rt.experimental_jogcon_force_feedback);
    psx_jogcon_ffb_set_inverted(rt.experimental_jogcon_force_feedback_invert);
    // Asked after the title default is stored, so the notice follows the resulting state and not
    // the configuration row.
    if (psx_jogcon_ffb_player_enabled())
        std::printf("ambertide: EXPERIMENTAL JogCon force feedback on by the title's default (wheels only; "
                    "the player setting overrides)\n");
    if (!rt.select_shortcuts) {
        launcher_title_shortcuts_set_select(0);
        // Slots 0 to 2 are rewind, save_state_menu and fast_forward; slot 3, fast_forward_toggle,
        // is not cleared.
        for (int action = 0; action < 3; ++action) host_frame_set_pad_hotkey(action, 0);
    }
    // Has to follow the clearing above: with "rewind" on "start", slot 0 goes from 0 to 1064,
    // while the reverse order would wipe it again. The result is ignored, so a bad name costs the
    // shortcut and start-up goes on.
    if (!rt.direct_shortcut.empty()) startup_apply_direct_shortcut(rt.direct_shortcut, rt.direct_shortcut_button);
    // One flag covers both players' modes, unlike the devices, which have a flag each.
    if (rt.has_pad_modes) s.controller_mode = rt.p1_mode, s.controller2_mode = rt.p2_mode;
    if (rt.has_p1_device) s.controller_device = rt.p1_device;
    if (rt.has_p2_device) s.controller2_device = rt.p2_device;
    // The locks have no has_ flag and overwrite the session's values unconditionally.
    s.controller_mode_locked = rt.lock_mode;
    s.controller_device_locked = rt.lock_device;
    if (rt.has_deadzone) s.p1_deadzone = s.deadzone = (int)rt.deadzone;
    if (rt.has_anti_deadzone) psx_stick_set_anti_deadzone((int)rt.anti_deadzone);
}
