// Vulkan renderer: the display aspect the host frame's hotkeys hand it, and the re-upload of VRAM
// after a save state was applied. Least form: there is no Vulkan renderer in this build, so both
// do nothing. Weak, so the renderer's own win.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
void vk_renderer_set_display_aspect(int num, int den);
void vk_renderer_restage_vram_after_savestate(void);
#ifdef __cplusplus
}
#endif
