// Least form of the OpenGL and Vulkan renderers: neither is in this build, so neither offers a
// backend table and gr_set_backend falls back to software.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct GpuRenderBackend;
const struct GpuRenderBackend* gl_backend_get(void);
const struct GpuRenderBackend* vk_backend_get(void);
// Mod texture banks of the OpenGL renderer: none exist, every selection is refused.
int gl_renderer_select_texture_bank(int bank);
int gl_renderer_select_texture_bank_live_clut(int bank);

#ifdef __cplusplus
}
#endif
