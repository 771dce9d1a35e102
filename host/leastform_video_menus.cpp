// Least form of the menus, tray and renderer setters the hotkeys reach: nothing opens, the
// disc tray refuses, the setters have no renderer to tell.
#include "host/leastform_video_menus.h"

extern "C" {
__attribute__((weak)) int savestate_menu_open = 0;
__attribute__((weak)) int g_rewind_enabled = 0;
__attribute__((weak)) void savestate_menu_toggle(int) {}
__attribute__((weak)) void savestate_submit_slot(int, int) {}
__attribute__((weak)) int psx_rewind_is_open(void) { return 0; }
__attribute__((weak)) void psx_rewind_toggle(void) {}
__attribute__((weak)) int psx_rewind_title_blocked(void) { return 0; }
__attribute__((weak)) void replay_session_toggle_record(void) {}
__attribute__((weak)) int psx_runtime_menu_open(void) { return 0; }
__attribute__((weak)) int psx_runtime_menu_is_open(void) { return 0; }
__attribute__((weak)) int psx_disc_tray_cycle(int, int) { return 1; }
__attribute__((weak)) int psx_host_ui_capture_active(void) { return 0; }
__attribute__((weak)) void gl_renderer_set_scanlines(int, float) {}
__attribute__((weak)) void gl_renderer_set_display_aspect(int, int) {}
__attribute__((weak)) void vk_renderer_set_display_aspect(int, int) {}
__attribute__((weak)) void refresh_widescreen_projection(void) {}
}
