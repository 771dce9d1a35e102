// Save-state menu: the blocking slot picker the host frame's hotkeys open. Least form: it never
// opens. Weak, so the real menu wins.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
extern int savestate_menu_open;
void savestate_menu_toggle(int keycode);
#ifdef __cplusplus
}
#endif
