// Runtime menu: the in-game menu with its disc page and disc tray, and the host UI that captures
// input while it is shown. Least form: nothing opens, nothing captures, the tray refuses to turn
// (non-zero). Weak, so the real menu wins.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
int psx_runtime_menu_open(void);
int psx_runtime_menu_is_open(void);
int psx_disc_tray_cycle(int direction, int origin);
int psx_host_ui_capture_active(void);
#ifdef __cplusplus
}
#endif
