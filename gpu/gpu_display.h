// Displayed pixels for screenshots, thumbnails, the software present and observers; the screen
// kind (raw, crt, composite, aperture) that colours them; and the 24-bit movie display staging.
// Main thread.
#pragma once
#include <stdint.h>

#include "gpu/gpu.h"

#ifdef __cplusplus
extern "C" {
#endif

void gpu_set_screen_kind(int kind);
int screen_kind_from_name(const char* text, int* kind);
void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* g, uint8_t* b);
void gpu_display_pixel_rgb_in(const uint16_t* vram_copy, const GpuDisplayInfo* info, int x, int y,
                              uint8_t* r, uint8_t* g, uint8_t* b);
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, int x, int y);

int gpu_display_is_depth24(void);
int gpu_depth24_rgb_limit(int x, int count);
void gpu_depth24_upload_span_reset(void);
int gpu_depth24_present_hold_tick(void);
void gpu_depth24_on_savestate_loaded(void);
void gpu_depth24_present_row(const GpuDisplayInfo* info, int row, uint32_t* out, int width);
int gpu_depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* out, int width, int margin);
void gpu_set_depth24_crop_to_picture(int on);
int gpu_depth24_crop_to_picture(void);

#ifdef __cplusplus
}
#endif
