// Start-up video configuration and the game window. The OpenGL and Vulkan presenters are not in
// this build: their initialisation counts as failed, so a window session always falls back to
// the SDL present of the software rasteriser, silently, as the renderer decision prescribes.
#include "host/video_startup.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/runtime_config.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"
#include "host/frame_pacing.h"
#include "host/host_overlay.h"
#include "host/leastform_video_session.h"
#include "host/present_sdl.h"
#include "host/psx_window_icon.h"
#include "host/video_resolution.h"

// Settles the renderer, the internal scale and the picture options, then opens the SDL window and
// the surfaces that show the frames. video_startup_configure runs first and leaves its results in
// the globals below and in the GPU backend; video_window_setup reads them to size the window, the
// logical picture, the staging buffer and the texture, and registers the vblank callback as its
// last step. A failed step ends in refuse, whose 1 goes back to the caller. video_session_end
// releases the handles, and video_startup_reset does that and restores defaults.
int g_video_renderer = 1;
// The scale asked for after clamping, kept apart from g_video_scale, which is overwritten with
// what the backend reports.
int g_video_requested_scale = 1;
int g_video_scale_applies = 1;
// 0 is off, 1 is fxaa and 2 is fxaa_hq, as PSX_AA_MODE sets it.
int g_video_post_aa = 0;
int g_video_aa = 0;
int g_video_texfilter = 0;
int g_video_aspect_num = 4;
int g_video_aspect_den = 3;
int g_video_screen = 0;
int g_video_scanlines = 0;
float g_video_scanline_strength = 0.5f;
int g_video_win_w = 0;
int g_fullscreen = 0;
// Weak while the configuration's least form of the entry flags still defines them.
int g_headless_opengl = 0;
int g_gl_active = 0;
int g_vk_active = 0;
int g_video_hidpi_window = 0;
// 640 is the 4:3 width at scale 1: 4 * 1 * 480 / 3. video_window_setup recomputes it for other
// aspects and scales.
int g_logical_w = 640;
SDL_Window* sdl_window = nullptr;
SDL_Renderer* sdl_renderer = nullptr;
SDL_Texture* sdl_texture = nullptr;

static const char* renderer_name(int r) { return r == 2 ? "vulkan" : (r == 1 ? "opengl" : "software"); }

// An unset variable leaves the target alone, and so does text that does not parse, which also
// prints the accepted forms. The value goes through a local so that a failed parse cannot disturb
// the setting.
static void ir_switch(const char* name, int32_t* target) {
    const char* v = getenv(name);
    if (!v) return;
    int32_t code = 0;
    if (psx_ir_parse(v, &code)) *target = code;
    else
        printf("ambertide: %s=%s not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or lines)\n", name, v);
}

// Later sources win: stored settings, then environment overrides, then the command line, then the
// hidden OpenGL mode. The backend has to be chosen before the scale is set and read back from it.
extern "C" void video_startup_configure(int cli_renderer) {
    // The player's settings are in place by now; the frame's environment switches override them.
    host_frame_apply_env_overrides();
    // The range test lets -1, meaning no choice, keep the configured renderer.
    if (cli_renderer >= 0 && cli_renderer <= 2) g_video_renderer = cli_renderer;
    if (g_headless_opengl) g_video_renderer = 1;
    // Plain headless runs use the software backend but leave g_video_renderer as it was. With
    // renderer 2 and g_headless set, the line printed below reads "software (headless)".
    const int backend = (g_headless && !g_headless_opengl) ? 0 : g_video_renderer;
    gr_set_backend(backend);
    const char* suffix = g_headless_opengl ? " (hidden context)"
                         : (g_headless && g_video_renderer != 0) ? " (headless)" : "";
    printf("ambertide: renderer backend requested: %s%s\n", renderer_name(backend), suffix);

    ir_switch("PSX_INTERNAL_RESOLUTION", &g_video_internal_res_env);
    if (const char* v = getenv("PSX_SUPERSAMPLE")) {
        // The value is in thousandths, so 1500 is 1.5x. A parse result of 0 counts as not
        // understood and keeps the earlier setting.
        if (const int ss = psx_ss_parse_milli(v)) g_video_ss_milli = ss;
        else printf("ambertide: PSX_SUPERSAMPLE=%s not understood (1.0..4.0)\n", v);
    }
    if (const char* v = getenv("PSX_AA_MODE")) {
        if (!strcmp(v, "off")) g_video_post_aa = 0;
        else if (!strcmp(v, "fxaa")) g_video_post_aa = 1;
        else if (!strcmp(v, "fxaa_hq")) g_video_post_aa = 2;
        else printf("ambertide: PSX_AA_MODE=%s not understood (off, fxaa, fxaa_hq)\n", v);
    }
    if (g_video_ss_disable_at_lines == 0 && g_video_ss_milli != 1000)
        printf("ambertide: supersample %.3gx on the internal-resolution target\n", g_video_ss_milli / 1000.0);
    // No window exists yet, hence the null argument. A positive g_video_match_max_lines caps the
    // height: with a cap of 1440, a 2160-line display counts as 1440, while 0 means no cap.
    int lines = psx_sdl_display_pixel_height(nullptr);
    if (g_video_match_max_lines > 0 && lines > g_video_match_max_lines) lines = g_video_match_max_lines;
    apply_internal_resolution(lines);
    if (g_video_scale <= 0) g_video_scale = 1;

    // A scale of 8 stays 8 with OpenGL but becomes 4 with the other renderers.
    const int limit = g_video_renderer == 1 ? 32 : 4;
    if (g_video_scale > limit) {
        printf("ambertide: supersampling %dx clamped to %dx (%s maximum)\n", g_video_scale, limit,
               renderer_name(g_video_renderer));
        g_video_scale = limit;
    }
    gr_set_scale(g_video_scale);
    // The request is saved before g_video_scale is replaced by the backend's answer, which may
    // differ. Should the backend report 4 after a request for 8, the two hold 8 and 4.
    g_video_requested_scale = g_video_scale;
    g_video_scale_applies = 1;
    g_video_scale = gr_scale();
    if (g_video_scale < 1) g_video_scale = 1;

    gpu_set_screen_kind(g_video_screen);
    const int32_t ir = effective_internal_resolution();
    if (ir != 0) {
        // Declared outside the inner block because label may point into it until the messages
        // below are printed.
        char custom[32];
        const char* label = psx_ir_label(ir);
        if (!label) {
            snprintf(custom, sizeof custom, "%d lines", ir);
            label = custom;
        }
        if (ir == -1 && g_video_requested_scale <= 1)
            printf("ambertide: internal resolution %s (reference %d lines): measured when the game window opens\n",
                   label, g_video_ref_lines);
        else
            printf("ambertide: internal resolution %s (reference %d lines): %dx requested\n", label, g_video_ref_lines,
                   g_video_requested_scale);
    }
    if (g_video_requested_scale > 1)
        printf("ambertide: supersampling %dx (antialiasing %s, texture filter %s)\n", g_video_requested_scale,
               g_video_aa ? "on" : "off", g_video_texfilter ? "bilinear" : "nearest");
    static const char* const screens[] = {nullptr, "crt", "composite", "aperture"};
    if (g_video_screen >= 1 && g_video_screen <= 3) printf("ambertide: screen-colour model %s\n", screens[g_video_screen]);
    fflush(stdout);
}

// line_fmt needs a %d when scale is positive and a %s otherwise, since it receives either the
// scale or SDL's error text. message_head is read only in the second case, so the staging buffer
// failure may pass null.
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
    refuse_start("video_init", "Game window could not be opened", message.c_str(), 0);
    return 1;
}

// Returns 1 as soon as a step fails, without undoing earlier ones; the window and renderer stay in
// their globals, where video_session_end can release them.
extern "C" int video_window_setup(const char* title, const char* argv0) {
    if (g_headless) {
        // The hidden OpenGL validation needs the OpenGL renderer, which this build lacks, and
        // that mode allows no software fall-back.
        if (g_headless_opengl) {
            fprintf(stderr, "ambertide: hidden OpenGL validation unavailable; refusing fallback\n");
            return 1;
        }
        printf("ambertide: headless frontend enabled\n");
        fflush(stdout);
        gpu_set_vblank_callback(sdl_vblank_present);
        return 0;
    }
    // SDL reads this hint when a texture is created, so it must precede the present texture: "1"
    // filters linearly, "0" takes the nearest pixel.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, g_video_aa ? "1" : "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
    // Override priority makes this win over an environment variable of the same name, which a
    // plain SDL_SetHint would not.
    SDL_SetHintWithPriority("SDL_JOYSTICK_ENHANCED_REPORTS", "1", SDL_HINT_OVERRIDE);
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_XBOX, "1");
    if (!SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER)) {
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0)
            return refuse("SDL_Init failed: %s",
                          "The video system could not be started, so the game cannot start.\n\nSDL_Init: ", 0);
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (g_hidden_window) {
        flags |= SDL_WINDOW_HIDDEN;
        // Clearing this keeps the fullscreen step below from acting on a hidden window.
        g_fullscreen = 0;
    }
    int w = g_video_win_w, h = 0;
    clamp_window_aspect(&w, &h, g_video_aspect_num, g_video_aspect_den);
    sdl_window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!sdl_window)
        return refuse("SDL_CreateWindow failed: %s",
                      "The game window could not be created, so the game cannot start.\n\nSDL_CreateWindow: ", 0);
    psx_apply_window_icon(sdl_window, argv0);
    psx_window_fullscreen_reset(&s_window_fullscreen);
    // A failed switch is only reported, and start-up goes on in a window.
    if (g_fullscreen && psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, g_fullscreen) != 0)
        fprintf(stderr, "Fullscreen setup failed: %s\n", SDL_GetError());
    refresh_host_display_cadence(1, 1);

    // Neither OpenGL nor Vulkan presents in this build: the software backend shows the picture.
    g_gl_active = g_vk_active = 0;
    if (gr_backend() != 0) gr_set_backend(0);
    // Read again because the backend may just have changed; the sizes below all derive from this
    // value.
    g_video_scale = gr_scale() < 1 ? 1 : gr_scale();

    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    const int interval = present_effective_swap_interval();
    sdl_renderer = psx_sdl_create_renderer(sdl_window, interval == 0 ? 1 : 3);
    // Second try with no flags, letting SDL pick a driver, before start-up is refused.
    if (!sdl_renderer) sdl_renderer = SDL_CreateRenderer(sdl_window, -1, 0);
    if (!sdl_renderer)
        return refuse("SDL_CreateRenderer failed: %s",
                      "The picture output could not be created, so the game cannot start.\n\nSDL_CreateRenderer: ", 0);
    const int s = g_video_scale;
    // Multiplying before dividing leaves a single truncation at the end: 16:9 at scale 1 gives
    // 7680 / 9 = 853, and 4:3 at scale 2 gives 1280 beside a height of 960.
    g_logical_w = g_video_aspect_num * s * 480 / g_video_aspect_den;
    SDL_RenderSetLogicalSize(sdl_renderer, g_logical_w, 480 * s);
    const int sb = s > 4 ? 4 : s;
    // 368640 is 640 * 576, the texture size at scale 1. The cast makes the whole product size_t;
    // at factor 4 it is 5898240.
    if (!ensure_sdl_pixel_buf_capacity(static_cast<size_t>(sb) * sb * 368640))
        return refuse("failed to allocate %dx staging buffer", nullptr, sb);
    if (ensure_sdl_present_texture(640 * s, 576 * s) != 0)
        return refuse("SDL_CreateTexture failed: %s",
                      "The picture surface could not be created, so the game cannot start.\n\nSDL_CreateTexture: ", 0);
    log_present_cadence();
    present_session_reset();
    // Registered once the renderer, buffer and texture exist, because the callback presents
    // through them.
    gpu_set_vblank_callback(sdl_vblank_present);
    fflush(stdout);
    return 0;
}

extern "C" void video_session_end(void) {
    // Comes before the renderer goes, since SDL_DestroyRenderer also frees the textures made from
    // it.
    present_sdl_reset();
    if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);
    sdl_renderer = nullptr;
    if (sdl_window) SDL_DestroyWindow(sdl_window);
    sdl_window = nullptr;
    // An argument of 0 asks for every initialised subsystem, so SDL_Quit is skipped when none is
    // up, as on a second call.
    if (SDL_WasInit(0)) SDL_Quit();
}

// Handles are released first, then the settings return to the values their initialisers above
// give.
extern "C" void video_startup_reset(void) {
    video_session_end();
    g_video_renderer = 1;
    g_video_requested_scale = 1;
    g_video_scale_applies = 1;
    g_video_post_aa = g_video_aa = g_video_texfilter = 0;
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    g_video_screen = g_video_scanlines = 0;
    g_video_win_w = g_fullscreen = g_hidden_window = g_headless = g_headless_opengl = 0;
    g_gl_active = g_vk_active = g_video_hidpi_window = 0;
    g_logical_w = 640;
}
