// Launcher images: decoding image files to RGBA (PNG, JPEG and TGA, at most 8192 pixels a side)
// and uploading them as OpenGL textures into the launcher's context, which must be
// current for every texture call. Failures give null pixels or the empty texture, silently.
#pragma once
#include <stdint.h>

struct LauncherTexture {
    uint32_t id;  // 0: no texture
    int32_t width;
    int32_t height;
};

// Rows from the top, four bytes a pixel (R, G, B, A); free with launcher_image_free. The outs may
// be null and are written only on success.
uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height);
void launcher_image_free(uint8_t* pixels);
LauncherTexture launcher_texture_load(const char* path);
// Pixels within `tolerance` of the top-left pixel's colour in every channel become transparent.
LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance);
// The caller keeps its pixels.
LauncherTexture launcher_texture_from_rgba(const uint8_t* pixels, int width, int height);
void launcher_texture_free(LauncherTexture* t);
// Makes every pixel near the top-left one transparent (no GL; for tests and the keyed load).
void launcher_image_colorkey(uint8_t* rgba, int width, int height, int tolerance);
