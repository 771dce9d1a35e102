// The session's video settings and the game window's state, the two records of host/video that
// other host parts read: start-up fills the settings from game.toml, the player's settings and
// the environment; the window record says which renderer presents into which window. Read through
// video_settings() and video_window(), changed field by field through the setters; main thread.
#pragma once
#include <stdint.h>

#include <string>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

// Every setting with its start value; the record and its setters come from these lists, each
// reset by its owner. Start-up's (video_startup_reset): renderer (0 software, 1 OpenGL, 2 Vulkan),
// the scale asked for and whether it applies, anti-aliasing (post, MSAA), texture filter, display
// aspect, screen kind and scanlines, dynamic resolution from the environment (-1 none, 0 off, 1 on;
// its lowest code, 0 none), a mod's forced texture filter (-1 none; it wins at the GPU), the PGXP
// settings handed to the session arming (the first three: armed by the environment), the renderer
// look, the render and present threads, frame generation (method 0 redraw, 1 reprojection), the
// widescreen anchor and HUD squash for the summary line, the window width, fullscreen, a headless
// OpenGL context, a high-DPI window, the OpenGL bloom, and the movie crop to the picture.
#define VIDEO_SETTINGS_FIELDS(X)               \
    X(int, renderer, 1)                        \
    X(int, requested_scale, 1)                 \
    X(int, scale_applies, 1)                   \
    X(int, post_aa, 0)                         \
    X(int, aa, 0)                              \
    X(int, texfilter, 0)                       \
    X(int, aspect_num, 4)                      \
    X(int, aspect_den, 3)                      \
    X(int, screen, 0)                          \
    X(int, scanlines, 0)                       \
    X(float, scanline_strength, 0.5f)          \
    X(int, dynres_env, -1)                     \
    X(int, dynres_min_env, 0)                  \
    X(int, mod_texfilter, -1)                  \
    X(int, geometry_correction, 0)             \
    X(int, perspective_texturing, 0)           \
    X(int, pgxp_cpu_mode, 0)                   \
    X(float, pgxp_tolerance, 0.5f)             \
    X(int, pgxp_position_fallback, 1)          \
    X(int, pgxp_tolerance_set, 0)              \
    X(int, pgxp_position_fallback_set, 0)      \
    X(int, pgxp_preserve_projection, 0)        \
    X(int, pgxp_mod_only, 0)                   \
    X(int, player_geometry_set, 0)             \
    X(int, player_texture_set, 0)              \
    X(int, pgxp_depth_buffer, 0)               \
    X(int, pgxp_color_correction, 0)           \
    X(int, pgxp_seam, 0) /* 0 off, 1 fine, 2 wide */ \
    X(float, pgxp_depth_threshold, 4096.0f)    \
    X(int, fmv_chroma, 0)                      \
    X(int, texture_lod, 0) /* 0 off, 1 mipmap */ \
    X(int, aniso, 1) /* 1..16, clamped by the renderer */ \
    X(int, accurate_blending, 1)               \
    X(int, dithering, 1) /* 0 off, 1 on, 2 fine */ \
    X(int, texwin_batch, 0)                    \
    X(int, render_thread, 0)                   \
    X(int, present_thread, 0)                  \
    X(int, present_thread_slots, 3)            \
    X(int, render_thread_frames, 2)            \
    X(int, frame_generation, 0)                \
    X(int, frame_generation_method, 0)         \
    X(int, ws_anchor_addr, 0)                  \
    X(int, ws_hud_sprt, 0)                     \
    X(int, win_w, 0)                           \
    X(int, fullscreen, 0)                      \
    X(int, headless_opengl, 0)                 \
    X(int, hidpi_window, 0)                    \
    X(float, bloom, 0.0f)                      \
    X(int, fmv_crop, 0)

// The resolution (video_resolution_reset): the internal-resolution code of the title or player
// (0 none, -2 dynamic), the environment's code, dynamic resolution on, the supersampling factor
// in thousandths, the reference lines of a resolution code, the display-lines cap, the display
// height at which supersampling turns off (0 never), and the integer scale they resolve to.
#define VIDEO_RESOLUTION_FIELDS(X)             \
    X(int32_t, internal_res, 0)                \
    X(int32_t, internal_res_env, 0)            \
    X(int32_t, dynres, 0)                      \
    X(int32_t, ss_milli, 1000)                 \
    X(int32_t, ref_lines, 240)                 \
    X(int32_t, match_max_lines, 0)             \
    X(int32_t, ss_disable_at_lines, 0)         \
    X(int32_t, scale, 1)

// The vsync mode (frame_pacing_reset): 0 off, 1 on, -1 adaptive, 2 the display's highest rate.
#define VIDEO_PACING_FIELDS(X) X(int, vsync, 1)

// The title's settings no reset touches (game.toml, then the player): the movie filter, enhanced
// audio (the sound output reads it), dynamic resolution's lowest output height, and the 24-bit
// picture's trailing margin with whether game.toml gave it (else the movie crop decides).
#define VIDEO_TITLE_FIELDS(X)                  \
    X(int, fmv_filter, 0)                      \
    X(int, audio_spu_hq, 0)                    \
    X(int, dynres_min, 720)                    \
    X(int, depth24_trailing_margin, 0)         \
    X(int, depth24_trailing_margin_set, 0)

// A mod's frame interpolation look (video_display_look_session_reset): the blend (0 linear,
// 1 motion-adaptive, 2 hold) and the source (0 every guest VBlank, 1 guest frame flips).
#define VIDEO_LOOK_FIELDS(X)                   \
    X(int, frame_interpolation_blend, 0)       \
    X(int, frame_interpolation_source, 0)

#define VIDEO_ALL_SETTINGS_FIELDS(X)                                           \
    VIDEO_SETTINGS_FIELDS(X) VIDEO_RESOLUTION_FIELDS(X) VIDEO_PACING_FIELDS(X) \
    VIDEO_TITLE_FIELDS(X) VIDEO_LOOK_FIELDS(X)

// The window and its presentation: the netplay raster mode (OpenGL presents beside a software
// authority, the simulation raster pinned to 1x, OpenGL presents from its frame buffer, a match
// forced the software GPU), which renderer presents into the window, the logical width and the
// SDL handles of the software present path.
#define VIDEO_WINDOW_FIELDS(X)                 \
    X(int, netplay_gl_present, 0)              \
    X(int, netplay_sim_native_scale, 0)        \
    X(int, gl_fbo_present, 0)                  \
    X(int, netplay_sw_gpu_locked, 0)           \
    X(int, gl_active, 0)                       \
    X(int, vk_active, 0)                       \
    X(int, logical_w, 640)                     \
    X(SDL_Window*, sdl_window, nullptr)        \
    X(SDL_Renderer*, sdl_renderer, nullptr)    \
    X(SDL_Texture*, sdl_texture, nullptr)

#define VIDEO_RECORD_FIELD(type, name, value) type name = value;
struct VideoSettings {
    VIDEO_ALL_SETTINGS_FIELDS(VIDEO_RECORD_FIELD)
};
struct VideoWindow {
    VIDEO_WINDOW_FIELDS(VIDEO_RECORD_FIELD)
};
#undef VIDEO_RECORD_FIELD

const VideoSettings& video_settings();
const VideoWindow& video_window();
// video_set_<field>(value) and video_window_set_<field>(value), one per field.
#define VIDEO_SETTINGS_SETTER(type, name, value) void video_set_##name(type v);
VIDEO_ALL_SETTINGS_FIELDS(VIDEO_SETTINGS_SETTER)
#undef VIDEO_SETTINGS_SETTER
#define VIDEO_WINDOW_SETTER(type, name, value) void video_window_set_##name(type v);
VIDEO_WINDOW_FIELDS(VIDEO_WINDOW_SETTER)
#undef VIDEO_WINDOW_SETTER

// The OpenGL post shader (game.toml, then the player), handed over when the renderer starts;
// kept beside the record, which stays plain data.
const std::string& video_post_shader();
void video_set_post_shader(const std::string& path);
