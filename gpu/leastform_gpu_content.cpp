// Least form of content replacement: HD textures inactive, texture dumping off, the text
// translator ignores uploads.
#include "gpu/leastform_gpu_content.h"

void gpu_hd_textures_set_vram(uint16_t*) {}
int gpu_hd_textures_active(void) { return 0; }
int gpu_hd_textures_dump_enabled(void) { return 0; }
void gpu_hd_textures_invalidate(int, int, int, int) {}
void gpu_hd_textures_track_upload(int, int, int, int, const uint16_t*) {}
void gpu_hd_textures_begin_upload(int, int, int, int) {}
void gpu_hd_textures_begin_copy(int, int, int, int, int, int) {}
void gpu_hd_textures_end_copy(void) {}
void gpu_hd_textures_observe_draw(int, int, int, const GpuHdUvRange*, uint32_t, int) {}
void text_xlate_vram_upload(int, int, int, int) {}
