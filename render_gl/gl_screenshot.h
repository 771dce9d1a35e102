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
    uint64_t burst_frames;  // image files written by bursts
    int pending;
    int burst_len, generated_only;  // the switches as read (-1 before the first present)
    char last_error[192];  // "" when the last screenshot was written
} GlShotStats;
void gl_renderer_screenshot_stats(GlShotStats* out);

// Bursts: with PSX_PRESENT_SHOT_BURST = n (1..240; larger values give 240) a request captures the
// next n presented frames and, after the last, writes "<path>_<index>_<r|g>_f<flip>.png" for each
// (a trailing ".png" of the path is dropped first): r a real frame, g a generated one, flip the
// frame source's flip counter. A window resize ends the burst early and reports it failed. With
// PSX_PRESENT_SHOT_GENERATED set (first character neither NUL nor '0'), single shots wait for a
// generated frame. Both switches are read on first use.
typedef struct GlShotFrameSource {
    int (*generated)(void);  // 1 while the frame being presented was generated
    uint64_t (*flips)(void);
} GlShotFrameSource;
// Null: frame generation's own (a generated frame while it is presented, its flip counter).
void gl_renderer_set_shot_frame_source(const GlShotFrameSource* source);
// The switches are read again at the next present (a burst running goes on at its length).
void gl_renderer_shot_reread_switches(void);

// The displayed VRAM rectangle at internal scale s as 0xAARRGGBB words (alpha 0xFF), top row first,
// (w*s) x (h*s); returns the pixel count, 0 when it does not fit capacity or lies outside VRAM.
int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t* pixels, int capacity, int* out_w,
                                   int* out_h);
// The same into rows stride bytes apart; falls back to the software conversion of the emulation
// side's VRAM when the GL surface cannot serve it. Returns the pixel count.
int gl_renderer_capture_display_hires(uint32_t* pixels, int stride, int x, int y, int w, int h);

#ifdef __cplusplus
}
#endif
