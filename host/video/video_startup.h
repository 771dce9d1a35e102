// Start-up video configuration and the window with its presentation surfaces: the session's
// video state, the renderer decision with its software fall-back, the environment overrides,
// the game window (size, icon, fullscreen, hidden), the SDL software present path and the
// registration of the host frame. The process entry calls these once, on the main thread.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

extern int g_video_renderer;
extern int g_video_requested_scale;
extern int g_video_scale_applies;
extern int g_video_post_aa;
extern int g_video_aa;
extern int g_video_texfilter;
extern int g_video_aspect_num;
extern int g_video_aspect_den;
extern int g_video_screen;
extern int g_video_scanlines;
extern float g_video_scanline_strength;
// Dynamic resolution from the environment: -1 none, 0 off, 1 on; its lowest code (0 none).
extern int g_video_dynres_env;
extern int g_video_dynres_min_env;
// A mod's forced texture filter (-1 none); it wins over g_video_texfilter at the GPU.
extern int g_mod_texfilter;
// PGXP: the user settings handed to the session arming; the first three are what it armed
// whenever the environment chose them.
extern int g_video_geometry_correction;
extern int g_video_perspective_texturing;
extern int g_video_pgxp_cpu_mode;
extern float g_video_pgxp_tolerance;
extern int g_video_pgxp_position_fallback;
extern int g_video_pgxp_tolerance_set;
extern int g_video_pgxp_position_fallback_set;
extern int g_video_pgxp_preserve_projection;
extern int g_video_pgxp_mod_only;
extern int g_player_geometry_set;
extern int g_player_texture_set;
extern int g_video_pgxp_depth_buffer;
extern int g_video_pgxp_color_correction;
extern int g_video_pgxp_seam;  // 0 off, 1 fine, 2 wide
extern float g_video_pgxp_depth_threshold;
// Renderer look, forwarded to the renderer as start-up settles it.
extern int g_video_fmv_chroma;
extern int g_video_texture_lod;  // 0 off, 1 mipmap
extern int g_video_aniso;        // 1..16, clamped by the renderer
extern int g_video_accurate_blending;
extern int g_video_dithering;  // 0 off, 1 on, 2 fine
extern int g_video_texwin_batch;
extern int g_render_thread;
extern int g_present_thread;
extern int g_present_thread_slots;
extern int g_render_thread_frames;
extern int g_frame_generation;
extern int g_frame_generation_method;  // 0 redraw, 1 reprojection
// Widescreen: sprite-tag anchor address (0 none) and HUD squash, for the summary line.
extern int g_ws_anchor_addr;
extern int g_ws_hud_sprt;
// Netplay raster mode: OpenGL presents beside a software authority, the simulation raster is
// pinned to 1x, OpenGL presents from its frame buffer, a match forced the software GPU.
extern int s_netplay_gl_present;
extern int s_netplay_sim_native_scale;
extern int g_gl_fbo_present;
extern int s_netplay_sw_gpu_locked;
extern int g_video_win_w;
extern int g_fullscreen;
extern int g_hidden_window;
extern int g_headless;
extern int g_headless_opengl;
extern int g_gl_active;
// 1 while the OpenGL renderer presents into the game window itself (PSX_GL_PRESENT).
int video_gl_presents(void);
// 1 while the Vulkan renderer presents into the game window.
int video_vk_presents(void);
extern int g_vk_active;
extern int g_video_hidpi_window;
extern int g_logical_w;
extern struct SDL_Window* sdl_window;
extern struct SDL_Renderer* sdl_renderer;
extern struct SDL_Texture* sdl_texture;

// Renderer decision, environment overrides and the scale handed to the GPU backend; runs after
// memory_init and before the other devices. `cli_renderer` is the --renderer choice (-1 none).
void video_startup_configure(int cli_renderer);
// Window, presentation surfaces and host-frame registration. Returns 0, or 1 after a start
// refusal (the caller ends the process with that code).
int video_window_setup(const char* title, const char* argv0);
// Releases the SDL texture, renderer and window and quits SDL (session end).
void video_session_end(void);
// Forgets all video state (tests).
void video_startup_reset(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>
// The OpenGL renderer's bloom and post shader (game.toml, then the player), handed over when the
// renderer starts.
extern float g_video_bloom;
extern std::string g_video_post_shader;
#endif
