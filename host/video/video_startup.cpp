// Start-up video configuration and the game window. The OpenGL or Vulkan renderer presents into
// the game window when its bring-up succeeds; otherwise the session falls back to the SDL present
// of the software rasteriser. The PSX_ video switches land in the session variables; the GPU core
// takes the texture filter and the movie crop, the OpenGL renderer's setters take the rest.
#include "host/video/video_startup.h"
#include "host/video/video_state.h"
#include "core/state_contents.h"
#include "host/video/bezel_artwork.h"
#include "host/video/video_settings_internal.h"
#include "host/video/dynamic_resolution_host.h"

#include <SDL.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/runtime_config.h"
#include "diag/latency_ring.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"
#include "enhance/widescreen_backdrop_phase.h"
#include "enhance/widescreen_mode.h"
#include "host/video/frame_pacing.h"
#include "host/osd/host_osd.h"
#include "host/video/display_look.h"
#include "host/video/video_hooks.h"
#include "host/osd/host_ui_slots.h"
#include "platform/env_switch.h"
#include "render_gl/gl_post.h"
#include "host/video/fmv_hd_source.h"
#include "render_gl/gl_present.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_gl/gl_thread.h"
#include "render_vk/gpu_vk_renderer.h"
#include "host/video/pgxp_session.h"
#include "host/disc/start_refusal.h"
#include "host/video/present_sdl.h"
#include "host/video/psx_window_icon.h"
#include "state/rewind.h"
#include "host/video/video_resolution.h"
#include "menu/savestate_menu.h"
#include "platform/console.h"
#include "config/runtime_paths.h"
#include "host/video/present_sdl_internal.h"

VideoSettings g_video_settings;
VideoWindow g_video_window;
std::string g_video_post_shader;

const VideoSettings& video_settings() { return g_video_settings; }
const VideoWindow& video_window() { return g_video_window; }
#define VIDEO_SETTINGS_SETTER(type, name, value) \
    void video_set_##name(type v) { g_video_settings.name = v; }
VIDEO_ALL_SETTINGS_FIELDS(VIDEO_SETTINGS_SETTER)
#undef VIDEO_SETTINGS_SETTER
#define VIDEO_WINDOW_SETTER(type, name, value) \
    void video_window_set_##name(type v) { g_video_window.name = v; }
VIDEO_WINDOW_FIELDS(VIDEO_WINDOW_SETTER)
#undef VIDEO_WINDOW_SETTER
const std::string& video_post_shader() { return g_video_post_shader; }
void video_set_post_shader(const std::string& path) { g_video_post_shader = path; }

static const char* renderer_name(int r) { return r == 2 ? "vulkan" : (r == 1 ? "opengl" : "software"); }

static void ir_switch(const char* name, int32_t* target) {
    const char* v = getenv(name);
    if (!v) return;
    int32_t code = 0;
    if (psx_ir_parse(v, &code)) *target = code;
    else
        printf("ambertide: %s=%s not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or lines)\n", name, v);
}

// The environment switches of this step. A switch is on when its value is non-empty and does not
// begin with "0"; numbers are plain decimals whose leading number is taken (none counts as 0). An
// absent variable leaves the setting as it is; each reader says whether the variable was present.
static bool env_switch(const char* name, int* target) {
    const char* v = getenv(name);
    if (!v) return false;
    *target = (v[0] && v[0] != '0') ? 1 : 0;
    return true;
}

// The longest prefix of the form [+-]digits[.digits]; strtod would also take hex, exponents,
// "inf" and "nan", which no switch here means.
static double plain_decimal(const char* v, bool integer) {
    const char* p = v;
    if (*p == '+' || *p == '-') p++;
    while (*p >= '0' && *p <= '9') p++;
    if (!integer && *p == '.') {
        p++;
        while (*p >= '0' && *p <= '9') p++;
    }
    const std::string prefix(v, p);
    return strtod(prefix.c_str(), nullptr);  // "", "+", "-" and "." give 0
}

static bool env_int(const char* name, int* target) {
    const char* v = getenv(name);
    if (!v) return false;
    const double d = plain_decimal(v, true);
    *target = d > INT_MAX ? INT_MAX : (d < INT_MIN ? INT_MIN : static_cast<int>(d));
    return true;
}

static bool env_float(const char* name, float* target) {
    const char* v = getenv(name);
    if (!v) return false;
    *target = static_cast<float>(plain_decimal(v, false));
    return true;
}

// A positive count; zero, negative or no number gives the default.
static void env_count(const char* name, int* target, int fallback) {
    int n = 0;
    if (env_int(name, &n)) *target = n > 0 ? n : fallback;
}

// PSX_TEXTURE_FILTER, then the PGXP session arming with the settings; the environment's own PGXP
// choices are written back so the in-game menu shows what this run uses.
static PsxPgxpSessionResult video_arm_pgxp(PsxPgxpSessionReport* report) {
    env_int("PSX_TEXTURE_FILTER", &g_video_settings.texfilter);
    gr_set_texture_filter(g_video_settings.mod_texfilter >= 0 ? g_video_settings.mod_texfilter : g_video_settings.texfilter);
    const PsxPgxpSessionSettings settings = {
        g_video_settings.geometry_correction != 0, g_video_settings.perspective_texturing != 0, g_video_settings.pgxp_cpu_mode != 0,
        g_video_settings.pgxp_tolerance, g_video_settings.pgxp_position_fallback != 0, g_video_settings.pgxp_tolerance_set != 0,
        g_video_settings.pgxp_position_fallback_set != 0, g_video_settings.pgxp_preserve_projection != 0,
        g_video_settings.pgxp_mod_only != 0, 0 /* no netplay session in this build */, g_video_settings.player_geometry_set != 0,
        g_video_settings.player_texture_set != 0};
    PsxPgxpSessionResult armed{};
    *report = {};
    report->env_geometry = report->env_texture = report->env_cpu_mode = report->env_culling = -1;
    psx_pgxp_session_arm(&armed, &settings, report);
    if (report->env_geometry >= 0) g_video_settings.geometry_correction = report->env_geometry;
    if (report->env_texture >= 0) g_video_settings.perspective_texturing = report->env_texture;
    if (report->env_cpu_mode >= 0) g_video_settings.pgxp_cpu_mode = report->env_cpu_mode;
    return armed;
}

// The remaining switches in their order; each group's value goes to the renderer (or, for the
// movie crop, the GPU core) as soon as it is settled.
static void video_remaining_switches(void) {
    env_switch("PSX_PGXP_DEPTH", &g_video_settings.pgxp_depth_buffer);
    env_switch("PSX_PGXP_COLOR", &g_video_settings.pgxp_color_correction);
    env_int("PSX_PGXP_SEAM", &g_video_settings.pgxp_seam);
    gl_renderer_set_pgxp_depth(g_video_settings.pgxp_depth_buffer);
    env_switch("PSX_FMV_CHROMA", &g_video_settings.fmv_chroma);
    gl_renderer_set_fmv_chroma_smoothing(g_video_settings.fmv_chroma);
    env_switch("PSX_FMV_CROP", &g_video_settings.fmv_crop);
    gpu_set_depth24_crop_to_picture(g_video_settings.fmv_crop);
    env_int("PSX_TEXTURE_LOD", &g_video_settings.texture_lod);
    env_int("PSX_ANISO", &g_video_settings.aniso);
    gl_renderer_set_texture_lod(g_video_settings.texture_lod, g_video_settings.aniso);
    env_switch("PSX_ACCURATE_BLENDING", &g_video_settings.accurate_blending);
    gl_renderer_set_accurate_blending(g_video_settings.accurate_blending);
    env_int("PSX_DITHERING", &g_video_settings.dithering);
    gl_renderer_set_dithering(g_video_settings.dithering);
    gl_renderer_set_pgxp_color_perspective(g_video_settings.pgxp_color_correction);
    gl_renderer_set_pgxp_seam(g_video_settings.pgxp_seam);
    env_float("PSX_PGXP_DEPTH_THRESHOLD", &g_video_settings.pgxp_depth_threshold);
    gl_renderer_set_pgxp_depth_threshold(g_video_settings.pgxp_depth_threshold);
    if (env_switch("PSX_GL_TEXWIN_BATCH", &g_video_settings.texwin_batch)) gl_renderer_set_texture_window_batching(g_video_settings.texwin_batch);
    env_switch("PSX_RENDER_THREAD", &g_video_settings.render_thread);
    env_switch("PSX_PRESENT_THREAD", &g_video_settings.present_thread);
    env_count("PSX_PRESENT_THREAD_SLOTS", &g_video_settings.present_thread_slots, 3);
    env_switch("PSX_FRAME_GEN", &g_video_settings.frame_generation);
    if (const char* v = getenv("PSX_FRAME_GEN_METHOD"); v && *v) {
        if (!strcmp(v, "redraw")) g_video_settings.frame_generation_method = 0;
        else if (!strcmp(v, "reprojection")) g_video_settings.frame_generation_method = 1;
        else fprintf(stderr, "ambertide: PSX_FRAME_GEN_METHOD=%s ignored (redraw|reprojection)\n", v);
    }
    env_count("PSX_RENDER_THREAD_FRAMES", &g_video_settings.render_thread_frames, 2);
    env_switch("PSX_SCANLINES", &g_video_settings.scanlines);
    float strength = 0;
    if (env_float("PSX_SCANLINE_STRENGTH", &strength) && strength >= 0.0f && strength <= 1.0f)
        g_video_settings.scanline_strength = strength;
    gl_renderer_set_scanlines(g_video_settings.scanlines, g_video_settings.scanline_strength);
}

// The geometry and widescreen lines of the summary block, with the aspect handed to both renderers.
static void video_summary_geometry_and_aspect(const PsxPgxpSessionResult& armed, const PsxPgxpSessionReport& report) {
    if (armed.geometry_correction || armed.texture_correction)
        printf("ambertide: geometry correction %s, perspective texturing %s%s%s%s\n",
               armed.geometry_correction ? "on" : "off", armed.texture_correction ? "on" : "off",
               armed.culling ? ", precise culling" : "", report.mod_request ? " (PGXP mod)" : "",
               (armed.geometry_correction && g_video_settings.requested_scale < 2)
                   ? " (needs an internal resolution of 2x or more to be visible)"
                   : "");
    gl_renderer_set_display_aspect(g_video_settings.aspect_num, g_video_settings.aspect_den);
    vk_renderer_set_display_aspect(g_video_settings.aspect_num, g_video_settings.aspect_den);
    if (g_video_settings.aspect_num * 3 != g_video_settings.aspect_den * 4) {
        // Widescreen engages when the game's own code starts, not during the BIOS or boot.
        video_display_widescreen_set_engaged(0);
        printf("ambertide: widescreen %d:%d (%s%s%s; engages at game entry)\n", g_video_settings.aspect_num,
               g_video_settings.aspect_den, video_display_widescreen().native_wide ? "native-wide, present 1:1" : "GTE X-squash + stretched present",
               g_video_settings.ws_anchor_addr ? " + sprite tags" : "", g_video_settings.ws_hud_sprt ? " + HUD squash" : "");
        char why[512];
        if (ws_gameplay_rule_notice(g_video_settings.aspect_num, g_video_settings.aspect_den, why, sizeof why)) {
            printf("ambertide: %s\n", why);
            host_osd_push("Widescreen waits for game.toml: set gte_game_mode, full_2d or gameplay_state_addr", 10000);
        }
    }
}

extern "C" void video_startup_configure(int cli_renderer) {
    // The player's settings are in place by now; the frame's environment switches override them.
    video_apply_frame_env_overrides();
    if (cli_renderer >= 0 && cli_renderer <= 2) g_video_settings.renderer = cli_renderer;
    if (g_video_settings.headless_opengl) g_video_settings.renderer = 1;
    gl_renderer_register();
    vk_renderer_register();
    // A match's raster mode (software authority beside OpenGL, the 1x simulation) never outlives it.
    video_window_set_netplay_gl_present(0);
    video_window_set_netplay_sim_native_scale(0);
    gl_renderer_set_cpu_auth_dual(0);
    const int backend = (runtime_paths_headless() && !g_video_settings.headless_opengl) ? 0 : g_video_settings.renderer;
    gr_set_backend(backend);
    const char* suffix = g_video_settings.headless_opengl ? " (hidden context)"
                         : (runtime_paths_headless() && g_video_settings.renderer != 0) ? " (headless)" : "";
    psx_verbose_printf("ambertide: renderer backend requested: %s%s\n", renderer_name(backend), suffix);

    ir_switch("PSX_INTERNAL_RESOLUTION", &g_video_settings.internal_res_env);
    if (const char* v = getenv("PSX_SUPERSAMPLE")) {
        if (const int ss = psx_ss_parse_milli(v)) g_video_settings.ss_milli = ss;
        else printf("ambertide: PSX_SUPERSAMPLE=%s not understood (1.0..4.0)\n", v);
    }
    if (const char* v = getenv("PSX_AA_MODE")) {
        if (!strcmp(v, "off")) g_video_settings.post_aa = 0;
        else if (!strcmp(v, "fxaa")) g_video_settings.post_aa = 1;
        else if (!strcmp(v, "fxaa_hq")) g_video_settings.post_aa = 2;
        else printf("ambertide: PSX_AA_MODE=%s not understood (off, fxaa, fxaa_hq)\n", v);
    }
    // Post effects run where OpenGL presents the picture itself.
    gl_renderer_set_post_aa(g_video_settings.post_aa);
    gl_renderer_set_bloom(g_video_settings.bloom);
    gl_renderer_set_post_shader(g_video_post_shader.empty() ? nullptr : g_video_post_shader.c_str());
    if (g_video_settings.ss_disable_at_lines == 0 && g_video_settings.ss_milli != 1000)
        printf("ambertide: supersample %.3gx on the internal-resolution target\n", g_video_settings.ss_milli / 1000.0);
    int lines = psx_sdl_display_pixel_height(nullptr);
    if (g_video_settings.match_max_lines > 0 && lines > g_video_settings.match_max_lines) lines = g_video_settings.match_max_lines;
    apply_internal_resolution(lines);
    if (g_video_settings.scale <= 0) g_video_settings.scale = 1;
    env_switch("PSX_DYNRES", &g_video_settings.dynres_env);
    ir_switch("PSX_DYNRES_MIN", &g_video_settings.dynres_min_env);

    const int limit = g_video_settings.renderer == 1 ? 32 : 4;
    if (g_video_settings.scale > limit) {
        printf("ambertide: supersampling %dx clamped to %dx (%s maximum)\n", g_video_settings.scale, limit,
               renderer_name(g_video_settings.renderer));
        g_video_settings.scale = limit;
    }
    gr_set_scale(g_video_settings.scale);
    g_video_settings.requested_scale = g_video_settings.scale;
    g_video_settings.scale_applies = 1;
    g_video_settings.scale = gr_scale();
    if (g_video_settings.scale < 1) g_video_settings.scale = 1;

    PsxPgxpSessionReport report;
    const PsxPgxpSessionResult armed = video_arm_pgxp(&report);
    video_remaining_switches();

    video_summary_geometry_and_aspect(armed, report);
    gpu_set_screen_kind(g_video_settings.screen);
    const int32_t ir = effective_internal_resolution();
    if (ir != 0) {
        char custom[32];
        const char* label = video_ir_label(ir);
        if (!label) {
            snprintf(custom, sizeof custom, "%d lines", ir);
            label = custom;
        }
        if (ir == -1 && g_video_settings.requested_scale <= 1)
            printf("ambertide: internal resolution %s (reference %d lines): measured when the game window opens\n",
                   label, g_video_settings.ref_lines);
        else
            printf("ambertide: internal resolution %s (reference %d lines): %dx requested\n", label, g_video_settings.ref_lines,
                   g_video_settings.requested_scale);
    }
    if (g_video_settings.requested_scale > 1)
        printf("ambertide: supersampling %dx (antialiasing %s, texture filter %s)\n", g_video_settings.requested_scale,
               g_video_settings.aa ? "on" : "off", g_video_settings.texfilter ? "bilinear" : "nearest");
    static const char* const screens[] = {nullptr, "crt", "composite", "aperture"};
    if (g_video_settings.screen >= 1 && g_video_settings.screen <= 3) printf("ambertide: screen-colour model %s\n", screens[g_video_settings.screen]);
    fflush(stdout);
}

static int refuse(const char* line_fmt, const char* message_head, int scale) {
    const char* err = SDL_GetError();
    std::string message;
    if (scale > 0) {
        fprintf(stderr, line_fmt, scale);
        fputc('\n', stderr);
        message = "There was not enough memory for the picture at " + std::to_string(scale) +
                  "x internal resolution, so the game cannot start. Choose a lower resolution.";
    } else {
        fprintf(stderr, line_fmt, err);
        fputc('\n', stderr);
        message = std::string(message_head) + err;
    }
    refuse_start("video_init", "Game window could not be opened", message, disc_player_message_seq());
    return 1;
}

// What the OpenGL presenter draws over its picture and the screenshot hand-off it serves.
static void gl_overlay_images(GlOsdImage out[GL_OSD_IMAGES], float* slide) {
    psx_savestate_menu_overlay_image(&out[5].px, &out[5].w, &out[5].h);
    host_osd_image(&out[0].px, &out[0].w, &out[0].h);
    host_osd_volume_image(&out[1].px, &out[1].w, &out[1].h);
    psx_rewind_overlay_image(&out[2].px, &out[2].w, &out[2].h);
    psx_host_menu_overlay_image(&out[3].px, &out[3].w, &out[3].h);
    host_osd_rec_image(&out[4].px, &out[4].w, &out[4].h);
    *slide = psx_rewind_slide();
}
static const GlPresentHost kGlPresentHost = {
    gl_overlay_images,
    // The slot panel, the rewind strip and the in-game menu change while the game is held, so the
    // unchanged picture under them must not skip the present that shows the new selection.
    []() -> int {
        const int osd = host_osd_needs_present();  // called first: it also expires the notice
        return (osd || psx_savestate_menu_needs_present() || psx_rewind_needs_present() ||
                psx_host_ui_capture_active())
                   ? 1
                   : 0;
    },
    psx_present_vsync_owns_cadence,
    [](int w, int h) {
        psx_host_hud_draw(w, h);
        psx_host_overlay_draw(w, h);
    },
    // Once per frame that went out: the widescreen debug gate's counters become last frame's.
    [] {
        host_osd_present_done();
        psx_ws_dbg_gate_frame_snapshot();
    },
    [](char* buf, int size) { return present_shot_take(buf, static_cast<size_t>(size)); },
    present_shot_done,
};

// The OpenGL renderer presents into the game window itself (target); with PSX_GL_PRESENT=0 it
// draws on a context of its own hidden window and the picture reaches the game window through
// the SDL renderer. 1 when the pipeline is up.
static SDL_Window* s_gl_window = nullptr;
static int s_gl_presents = 0;
// Start-up could only guess the display before SDL's video was up: a picture that matches the
// display, or supersampling limited by its height, is sized once the game window is on its
// display and before the renderer makes its VRAM at that scale.
static void resolve_scale_on_window_display(SDL_Window* window) {
    const int32_t ir = effective_internal_resolution();
    if (!g_video_settings.scale_applies || ir == 0 || (ir != -1 && g_video_settings.ss_disable_at_lines <= 0)) return;
    int lines = psx_sdl_display_pixel_height(window);
    if (g_video_settings.match_max_lines > 0 && lines > g_video_settings.match_max_lines)
        lines = g_video_settings.match_max_lines;
    const int ss = g_video_settings.ss_disable_at_lines > 0 && lines >= g_video_settings.ss_disable_at_lines
                       ? 1000
                       : g_video_settings.ss_milli;
    const int scale = psx_resolve_internal_scale_ss_cap(ir, g_video_settings.ref_lines, lines, 32, ss,
                                                        g_video_settings.match_max_lines);
    gr_set_scale(scale);
    g_video_settings.requested_scale = scale;
    const char* label = video_ir_label(ir);
    printf("ambertide: internal resolution %s: %d px -> %dx requested (supersample %.3gx)\n", label ? label : "custom",
           lines, scale, ss / 1000.0);
}

static int video_gl_start(SDL_Window* target) {
    configure_core_gl_context_attributes();
    SDL_Window* window = target;
    if (!window) {
        s_gl_window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        window = s_gl_window;
    }
    if (!window) {
        printf("ambertide: GL context creation failed (%s)\n", SDL_GetError());
        return 0;
    }
    video_dynres_arm_renderer();
    if (gl_renderer_init_context(window)) {
        gl_present_set_host(&kGlPresentHost);
        video_fmv_hd_source_attach();
        if (*video_display_look_bezel_path()) video_bezel_load(video_display_look_bezel_path());
        return 1;
    }
    if (s_gl_window) SDL_DestroyWindow(s_gl_window);
    s_gl_window = nullptr;
    return 0;
}

extern "C" int video_gl_presents(void) { return s_gl_presents; }

// What the Vulkan presenter draws over its picture: the same images the OpenGL presenter shows.
// An image counts only when its getter succeeds.
static void vk_overlay_image(int (*get)(const uint32_t**, int*, int*), const uint32_t** px, int* w, int* h) {
    if (!get(px, w, h)) *px = nullptr;
}
static const VkPresentHost kVkPresentHost = {
    [](const uint32_t** px, int* w, int* h) { vk_overlay_image(host_osd_image, px, w, h); },
    [](const uint32_t** px, int* w, int* h) { vk_overlay_image(host_osd_volume_image, px, w, h); },
    [](const uint32_t** px, int* w, int* h, float* slide) {
        vk_overlay_image(psx_rewind_overlay_image, px, w, h);
        *slide = psx_rewind_slide();
    },
    [](const uint32_t** px, int* w, int* h) { vk_overlay_image(psx_host_menu_overlay_image, px, w, h); },
    [](const uint32_t** px, int* w, int* h) { vk_overlay_image(host_osd_rec_image, px, w, h); },
    [](const uint32_t** px, int* w, int* h) { vk_overlay_image(psx_savestate_menu_overlay_image, px, w, h); },
    [] { host_osd_present_done(); },
};

// The game window for the Vulkan renderer; a video driver without Vulkan windows gets a plain one
// (the renderer then fails to come up and the software present takes over).
static SDL_Window* video_vk_window(const char* title, int w, int h, Uint32 flags) {
    SDL_Window* win = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                       flags | SDL_WINDOW_VULKAN);
    if (!win) printf("ambertide: no Vulkan game window (%s); presenting through SDL\n", SDL_GetError());
    return win;
}

// 1 when the Vulkan renderer presents into the game window. On failure the window, made for
// Vulkan, is replaced by a plain one for the SDL present.
static int video_vk_start(void) {
    if (SDL_GetWindowFlags(g_video_window.sdl_window) & SDL_WINDOW_VULKAN) {
        vk_renderer_set_present_mode(present_effective_swap_interval());
        vk_present_set_host(&kVkPresentHost);
        if (vk_renderer_init_context(g_video_window.sdl_window)) return 1;
        vk_renderer_shutdown();
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(g_video_window.sdl_window, &x, &y);
        SDL_GetWindowSize(g_video_window.sdl_window, &w, &h);
        const Uint32 flags = SDL_GetWindowFlags(g_video_window.sdl_window) & (SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
        const std::string title = SDL_GetWindowTitle(g_video_window.sdl_window);
        SDL_DestroyWindow(g_video_window.sdl_window);
        g_video_window.sdl_window = SDL_CreateWindow(title.c_str(), x, y, w, h, flags);
    }
    gr_set_backend(0);
    return 0;
}

extern "C" int video_vk_presents(void) { return g_video_window.vk_active; }

// The latency ring's record of what presents, and at which swap interval.
static void note_presenter(const char* name, int interval) {
    latency_ring_set_backend(name);
    latency_ring_set_present_mode(interval);
}

extern "C" int video_window_setup(const char* title, const char* argv0) {
    if (runtime_paths_headless()) {
        // The hidden OpenGL validation allows no software fall-back.
        if (g_video_settings.headless_opengl) {
            if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_Init(SDL_INIT_VIDEO) != 0) {
                fprintf(stderr, "ambertide: hidden OpenGL SDL init failed: %s\n", SDL_GetError());
                return 1;
            }
            configure_core_gl_context_attributes();
            s_gl_window = SDL_CreateWindow("ambertide hidden OpenGL validation", 0, 0, 640, 480,
                                           SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            if (!s_gl_window) {
                fprintf(stderr, "ambertide: hidden OpenGL window failed: %s\n", SDL_GetError());
                SDL_Quit();
                return 1;
            }
            if (!video_gl_start(s_gl_window)) {
                fprintf(stderr, "ambertide: hidden OpenGL validation unavailable; refusing fallback\n");
                return 1;
            }
            g_video_window.gl_active = 1;
            g_video_settings.scale = gr_scale() < 1 ? 1 : gr_scale();
            note_presenter("opengl", 0);
            psx_verbose_printf("ambertide: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n");
        } else {
            psx_verbose_printf("ambertide: headless frontend enabled\n");
        }
        fflush(stdout);
        gpu_set_vblank_callback(video_hooks_get()->host_frame);
        return 0;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, g_video_settings.aa ? "1" : "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
    SDL_SetHintWithPriority("SDL_JOYSTICK_ENHANCED_REPORTS", "1", SDL_HINT_OVERRIDE);
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_XBOX, "1");
    if (!SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER)) {
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0)
            return refuse("SDL_Init failed: %s",
                          "The video system could not be started, so the game cannot start.\n\nSDL_Init: ", 0);
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    bool gl_window = gr_backend() == GPU_BACKEND_OPENGL && psx_env_on_unless_0("PSX_GL_PRESENT");
    if (runtime_paths_hidden_window()) {
        flags |= SDL_WINDOW_HIDDEN;
        g_video_settings.fullscreen = 0;
    }
    int w = g_video_settings.win_w, h = 0;
    clamp_window_aspect(&w, &h, g_video_settings.aspect_num, g_video_settings.aspect_den);
    g_video_window.sdl_window = gl_window ? SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w,
                                              h, flags | SDL_WINDOW_OPENGL)
                           : nullptr;
    if (!g_video_window.sdl_window && gr_backend() == GPU_BACKEND_VULKAN) g_video_window.sdl_window = video_vk_window(title, w, h, flags);
    if (!g_video_window.sdl_window && gl_window) {
        // A video driver without OpenGL windows still shows the game through the SDL renderer.
        printf("ambertide: no OpenGL game window (%s); presenting through SDL\n", SDL_GetError());
        gl_window = false;
    }
    if (!g_video_window.sdl_window)
        g_video_window.sdl_window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!g_video_window.sdl_window)
        return refuse("SDL_CreateWindow failed: %s",
                      "The game window could not be created, so the game cannot start.\n\nSDL_CreateWindow: ", 0);
    psx_apply_window_icon(g_video_window.sdl_window, argv0);
    psx_window_fullscreen_reset(&g_present_sdl.window_fullscreen);
    if (g_video_settings.fullscreen && psx_window_fullscreen_set(g_video_window.sdl_window, &g_present_sdl.window_fullscreen, g_video_settings.fullscreen) != 0)
        fprintf(stderr, "Fullscreen setup failed: %s\n", SDL_GetError());
    refresh_host_display_cadence(1, 1);

    // OpenGL or Vulkan draws when its pipeline comes up, else software does.
    g_video_window.gl_active = g_video_window.vk_active = 0;
    s_gl_presents = 0;
    if (gr_backend() == GPU_BACKEND_VULKAN && video_vk_start()) {
        g_video_window.vk_active = 1;
        g_video_settings.scale = gr_scale() < 1 ? 1 : gr_scale();
        note_presenter("vulkan", present_effective_swap_interval());
        psx_verbose_printf("ambertide: Vulkan presents into the game window\n");
        log_present_cadence();
        present_session_reset();
        gpu_set_vblank_callback(video_hooks_get()->host_frame);
        fflush(stdout);
        return 0;
    }
    if (gr_backend() == GPU_BACKEND_OPENGL && gl_window) resolve_scale_on_window_display(g_video_window.sdl_window);
    if (gr_backend() == GPU_BACKEND_OPENGL && video_gl_start(gl_window ? g_video_window.sdl_window : nullptr)) g_video_window.gl_active = 1;
    else if (gr_backend() != 0) gr_set_backend(0);
    g_video_settings.scale = gr_scale() < 1 ? 1 : gr_scale();
    if (g_video_window.gl_active && gl_window) {
        // The renderer owns the window's context: no SDL renderer may share the window.
        s_gl_presents = 1;
        gl_renderer_set_swap_interval(present_effective_swap_interval());
        note_presenter("opengl", present_effective_swap_interval());
        psx_verbose_printf("ambertide: OpenGL presents into the game window\n");
        log_present_cadence();
        present_session_reset();
        dynres_setup();
        gpu_set_vblank_callback(video_hooks_get()->host_frame);
        fflush(stdout);
        return 0;
    }

    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    const int interval = present_effective_swap_interval();
    note_presenter("software", interval);
    g_video_window.sdl_renderer = psx_sdl_create_renderer(g_video_window.sdl_window, interval == 0 ? 1 : 3);
    if (!g_video_window.sdl_renderer) g_video_window.sdl_renderer = SDL_CreateRenderer(g_video_window.sdl_window, -1, 0);
    if (!g_video_window.sdl_renderer)
        return refuse("SDL_CreateRenderer failed: %s",
                      "The picture output could not be created, so the game cannot start.\n\nSDL_CreateRenderer: ", 0);
    const int s = g_video_settings.scale;
    // No logical presentation: the software present places the picture in output pixels with
    // the OpenGL presenter's fit, so both show a frame alike at any window size.
    g_video_window.logical_w = g_video_settings.aspect_num * s * 480 / g_video_settings.aspect_den;
    const int sb = s > 4 ? 4 : s;
    if (!ensure_sdl_pixel_buf_capacity(static_cast<size_t>(sb) * sb * 368640))
        return refuse("failed to allocate %dx staging buffer", nullptr, sb);
    if (ensure_sdl_present_texture(640 * s, 576 * s) != 0)
        return refuse("SDL_CreateTexture failed: %s",
                      "The picture surface could not be created, so the game cannot start.\n\nSDL_CreateTexture: ", 0);
    log_present_cadence();
    present_session_reset();
    gpu_set_vblank_callback(video_hooks_get()->host_frame);
    fflush(stdout);
    return 0;
}

extern "C" void video_session_end(void) {
    video_present_sdl_reset();
    gl_renderer_render_thread_stop();
    video_fmv_hd_source_shutdown();
    gl_renderer_shutdown();
    vk_renderer_shutdown();
    g_video_window.vk_active = 0;
    s_gl_presents = 0;
    if (s_gl_window) SDL_DestroyWindow(s_gl_window);
    s_gl_window = nullptr;
    if (g_video_window.sdl_renderer) SDL_DestroyRenderer(g_video_window.sdl_renderer);
    g_video_window.sdl_renderer = nullptr;
    if (g_video_window.sdl_window) SDL_DestroyWindow(g_video_window.sdl_window);
    g_video_window.sdl_window = nullptr;
    if (SDL_WasInit(0)) SDL_Quit();
}

extern "C" void video_startup_reset(void) {
    video_session_end();
    VIDEO_SETTINGS_FIELDS(VIDEO_SETTINGS_RESET)
    g_video_window = VideoWindow{};
    g_video_post_shader.clear();
    // config's window-mode flags, which this module's switches write.
    runtime_paths_set_headless(0);
    runtime_paths_set_hidden_window(0);
}

// Start-up's choices and the window the session holds: a reset keeps them all.
const PsxStateRecord* video_startup_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("video_settings", g_video_settings, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("video_settings.post_shader", g_video_post_shader, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("video_window", g_video_window, PSX_STATE_SESSION),
        PSX_STATE_RECORD("video_window.gl_context_window", s_gl_window, PSX_STATE_SESSION),
        PSX_STATE_RECORD("video_window.gl_presents", s_gl_presents, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
