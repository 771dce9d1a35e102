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
extern int g_video_win_w;
extern int g_fullscreen;
extern int g_hidden_window;
extern int g_headless;
extern int g_headless_opengl;
extern int g_gl_active;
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
