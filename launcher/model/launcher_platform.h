// The launcher's own window: an SDL window with an OpenGL 3.2 core context, sized in logical
// interface units (scaled by the display's pixel density). Main thread only.
#pragma once
#include <stdint.h>

struct SDL_Window;

struct LauncherPlatform {
    SDL_Window* window;
    void* gl_context;
    int32_t logical_width, logical_height;  // interface units
    int32_t pixel_width, pixel_height;      // drawable size
    float scale;                            // pixels per unit
    int32_t hidden;
    int32_t video_started;  // this record started SDL's video part and ends it on close
};

// Opens the window (hidden for a scripted run with VIZ_TEST_HIDDEN); false when SDL or OpenGL
// cannot give one.
bool launcher_platform_open(LauncherPlatform* p, const char* title, int logical_w, int logical_h);
void launcher_platform_close(LauncherPlatform* p);
// Re-reads the drawable and logical sizes after a resize.
void launcher_platform_refresh_metrics(LauncherPlatform* p);
void launcher_platform_set_size(LauncherPlatform* p, int logical_w, int logical_h);
uint32_t launcher_platform_window_id(const LauncherPlatform* p);
// Sets the window's icon from an image file; nothing for a null or empty path or an image that
// does not decode.
void launcher_platform_set_icon(LauncherPlatform* p, const char* path);
// Whether closing leaves SDL's video part running (the game opens its window next).
void launcher_platform_set_quit_sdl(bool quit);
