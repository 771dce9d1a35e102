// Least form of the blocking menus and session services the host frame's hotkeys reach: the
// save-state menu, rewind, replay recording, the runtime disc menu and disc tray, the host UI
// capture, and the OpenGL/Vulkan display-aspect and widescreen-projection setters. This build has
// none of them open or active (the software road); their owners replace these weak definitions.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int savestate_menu_open;
void savestate_menu_toggle(int keycode);
void savestate_submit_slot(int slot, int is_save);
int psx_rewind_is_open(void);
void psx_rewind_toggle(void);
int psx_rewind_title_blocked(void);
extern int g_rewind_enabled;
void replay_session_toggle_record(void);
int psx_runtime_menu_open(void);
int psx_runtime_menu_is_open(void);
int psx_disc_tray_cycle(int direction, int origin);
int psx_host_ui_capture_active(void);
void gl_renderer_set_scanlines(int on, float strength);
void gl_renderer_set_display_aspect(int num, int den);
void vk_renderer_set_display_aspect(int num, int den);
void refresh_widescreen_projection(void);

#ifdef __cplusplus
}
#endif
