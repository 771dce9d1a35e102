// Least form of the OpenGL and Vulkan renderers: neither is in this build, so neither offers a
// backend table and gr_set_backend falls back to software.
#include "gpu/leastform_gpu_renderers.h"

const struct GpuRenderBackend* gl_backend_get(void) { return nullptr; }
const struct GpuRenderBackend* vk_backend_get(void) { return nullptr; }
int gl_renderer_select_texture_bank(int) { return 0; }
int gl_renderer_select_texture_bank_live_clut(int) { return 0; }
