// Screenshots of the composed window (picture, post effects and on-screen images, exactly as
// swapped) and reads of the displayed area at internal resolution. Requests queue up to
// GL_SHOT_QUEUE deep and are served at the next present, each written as a PNG that replaces its
// file only once complete.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { GL_SHOT_QUEUE = 8, GL_SHOT_PATH_MAX = 512 };

// 1 queued; 0 refused (no path, a path of GL_SHOT_PATH_MAX bytes or more, or a full queue), with
// the reason printed once per refusal and counted.
int gl_renderer_screenshot_request(const char* path);

typedef struct GlShotStats {
    uint64_t written, failed, refused;
    int pending;
    char last_error[192];  // "" when the last screenshot was written
} GlShotStats;
void gl_renderer_screenshot_stats(GlShotStats* out);

// The displayed VRAM rectangle at internal scale s as 0xAARRGGBB words (alpha 0xFF), top row first,
// (w*s) x (h*s); returns the pixel count, 0 when it does not fit capacity or lies outside VRAM.
int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t* pixels, int capacity, int* out_w,
                                   int* out_h);

#ifdef __cplusplus
}
#endif
