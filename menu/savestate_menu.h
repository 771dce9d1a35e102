// The save-state panel: while the player browses save states (or slot replays) the game is paused
// and this full-screen 640 x 480 ARGB panel is drawn over the picture, rasterised in software and
// only when something on it changed. The host's save-state front end feeds it the selection and
// texts; presenters take the image. Emulation thread.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SAVESTATE_MENU_W 640
#define SAVESTATE_MENU_H 480

void psx_savestate_menu_set_state(int open, int slot);
void psx_savestate_menu_set_replays(int replays);
void psx_savestate_menu_set_notice(const char* text);
void psx_savestate_menu_set_unavailable(const char* text);
void psx_savestate_menu_set_runtime_settings(int open, int route_to_port2, int route_available);
void psx_savestate_menu_note_slots_changed(void);
void psx_savestate_menu_note_runtime_changed(void);
int psx_savestate_menu_needs_present(void);
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height);
void psx_savestate_menu_get_state(int* open, int* slot, int* unavailable);
// The panel's one-line notice ("" when none), for diagnostics and tests.
const char* psx_savestate_menu_notice(void);
// How many times the panel has been redrawn (a change redraws once, an unchanged panel never).
uint32_t psx_savestate_menu_redraws(void);
// Labels of the hotkeys the panel names; the host fills it (unset: the default keys).
void psx_savestate_menu_set_key_label(const char* (*label)(int hotkey, char* buffer, int size));
// Back to a closed panel with no texts (tests, a new session).
void psx_savestate_menu_reset(void);

#ifdef __cplusplus
}
#include <string>
// How a replay's display name reads on its card: the middle dot as "-", any other non-ASCII
// character as one "?", and a name of more than 36 characters cut to 34 and "..".
std::string savestate_menu_shown_name(const char* name);
#endif
