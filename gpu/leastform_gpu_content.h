// Least form of content replacement: HD textures inactive, texture dumping off, the text
// translator ignores uploads.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Gives callers entry points for texture replacement around VRAM uploads, copies and draws, with
// bodies that hold no state. The two int queries return 0 and the void calls drop their arguments,
// so pointers passed in are neither read nor kept and no call depends on an earlier one.
void gpu_hd_textures_set_vram(uint16_t* vram);
int gpu_hd_textures_active(void);
int gpu_hd_textures_dump_enabled(void);
void gpu_hd_textures_invalidate(int x, int y, int w, int h);
void gpu_hd_textures_track_upload(int x, int y, int w, int h, const uint16_t* pixels);
void gpu_hd_textures_begin_upload(int x, int y, int w, int h);
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h);
void gpu_hd_textures_end_copy(void);
typedef struct GpuHdUvRange { int u_min, v_min, u_max, v_max; } GpuHdUvRange;
void gpu_hd_textures_observe_draw(int texpage, int clut_x, int clut_y, const GpuHdUvRange* range,
                                  uint32_t texture_window, int semi);
void text_xlate_vram_upload(int x, int y, int w, int h);

#ifdef __cplusplus
}
#endif
