// Vulkan renderer: the display aspect the host frame's hotkeys hand it. Least form: there is no
// Vulkan renderer in this build, so the value is dropped. Weak, so the renderer's own wins.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
void vk_renderer_set_display_aspect(int num, int den);
#ifdef __cplusplus
}
#endif
