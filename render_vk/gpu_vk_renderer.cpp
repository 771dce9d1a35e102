// Vulkan renderer, least form (see the header).
#include "render_vk/gpu_vk_renderer.h"

extern "C" __attribute__((weak)) void vk_renderer_set_display_aspect(int, int) {}
extern "C" __attribute__((weak)) void vk_renderer_restage_vram_after_savestate(void) {}
