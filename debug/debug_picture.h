// What the picture commands need of the layers above the debug server, filled by start-up: how
// to make the emulation side's VRAM exact before reading it (the active renderer's sync; none for
// the software rasteriser), the OpenGL read of the displayed area at internal resolution, the
// native-wide picture's widening, and the presenter's staged shot of the next presented frame.
// An empty slot is a service this run does not have. Also the PNG output the session commands
// share. Emulation thread only.
#pragma once
#include <stdint.h>

typedef struct DebugPictureServices {
    void (*gl_sync)(void);
    void (*vk_sync)(void);
    // The displayed rectangle at internal scale as 0xAARRGGBB words; the pixel count, 0 refused.
    int (*gl_read_display_hires)(int x, int y, int w, int h, uint32_t* pixels, int capacity, int* got_w, int* got_h);
    // Total widening of the native-wide picture over both sides (0: presented 4:3), the wide
    // present width, and a split-screen local view (width 0: none).
    int (*nw_extra)(void);
    int (*nw_present_width)(void);
    int (*local_view_width)(void);
    int (*local_view_base_x)(void);
    // Stages a shot of the next presented frame into `path` (1 staged, 0 refused); the number of
    // shots completed, and whether the last one was written.
    int (*present_shot_request)(const char* path);
    uint32_t (*present_shot_seq)(void);
    int (*present_shot_ok)(void);
} DebugPictureServices;

void debug_picture_set_services(const DebugPictureServices* services);
void debug_picture_get_services(DebugPictureServices* out);

// Writes `w` x `h` 0xAARRGGBB pixels as an RGB PNG to the request's "path" inside the server's
// output folder (`fallback` when the request names none, read into path[size]); null on
// success, else the confinement refusal, `alloc_error` or `write_error`.
const char* debug_write_argb_png(const char* line, const char* fallback, char* path, unsigned size, const uint32_t* px,
                                 int w, int h, const char* alloc_error, const char* write_error);
// The same for packed RGB rows.
const char* debug_write_rgb_png(const char* line, const char* fallback, char* path, unsigned size, const uint8_t* rgb, int w,
                                int h, const char* write_error);
// The native-wide band of the displayed picture at internal scale into the request's "path"
// (path[512]); null on success with its size, else why it was refused.
const char* debug_write_wide_png(const char* line, char* path, int* out_w, int* out_h);
