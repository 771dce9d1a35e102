// Start-up video configuration and the window with its presentation surfaces: the session's
// video settings (video_settings.h), the renderer decision with its software fall-back, the environment overrides,
// the game window (size, icon, fullscreen, hidden), the SDL software present path and the
// registration of the host frame. The process entry calls these once, on the main thread.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 while the OpenGL renderer presents into the game window itself (PSX_GL_PRESENT).
int video_gl_presents(void);
// 1 while the Vulkan renderer presents into the game window.
int video_vk_presents(void);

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
#include "host/video/video_settings.h"
#endif
