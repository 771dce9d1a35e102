// Rewind: the ring of recent states and its view, which the host frame's hotkey opens. Least
// form: rewind is off, the view never opens and no title blocks it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
extern int g_rewind_enabled;
int psx_rewind_is_open(void);
void psx_rewind_toggle(void);
int psx_rewind_title_blocked(void);
#ifdef __cplusplus
}
#endif
