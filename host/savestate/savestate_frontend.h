// The host's front end to save states and rewind: the slot hotkeys, opening, confirming and
// closing the save-state panel, the short input guard after a load, and the callbacks the
// save-state layer makes when a request finishes, is refused or needs another disc. All on the
// emulation thread (the host frame runs there).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"
#include "host/osd/host_ui_slots.h"  // host_osd_ui_savestate_menu_open
#include "menu/savestate_menu.h"

#ifdef __cplusplus
extern "C" {
#endif

const struct PsxStateRecord* savestate_frontend_state_records(size_t* count);
int savestate_submit_slot(int slot, int is_save);
void savestate_menu_toggle(int key);
void savestate_menu_submit(int is_save);
void savestate_menu_close(void);
void savestate_menu_sync_overlay(void);
// Arrow keys and the confirm/back keys while the panel is open; 1 when the key was the panel's.
// On the replay page also Tab (the other page), Delete (twice), E (export) and F2 (rename).
int savestate_menu_key(int32_t key, uint32_t mods);
// Typed text while a replay's name is being edited; 1 when it was taken.
int savestate_menu_text(const char* text);
void savestate_menu_export_replay(void);
// 1 while the panel shows the replay page (it stays on its page between openings).
int savestate_menu_replay_page(void);
// One pass of the player's pad on the open panel (the pause loop's): `word` the console's pad
// word (active low), `stick_x` the left stick's SDL axis, `hotkey` whether the panel's pad hotkey
// is held. L1/R1 switch pages, Triangle deletes on the replay page, Cross loads or plays, Square
// saves or exports, Circle and the hotkey's press close; a held direction steps one slot at once,
// then again after more than 159 ms, wrapping. _begin takes the buttons and hotkey held when the
// loop starts, which then do not act.
void savestate_menu_pad_pass(uint16_t word, int stick_x, int hotkey, uint32_t now_ms);
void savestate_menu_pad_pass_begin(uint16_t word, int hotkey);
// A keyboard player's pad word from SDL's key state: the bound keys, without the panel's own.
uint16_t savestate_menu_keyboard_pad_word(const uint8_t* keys);

// The rewind strip's navigation in one pass of the pause loop: from `keys` (SDL's key state while
// the window has focus, else null) Left, Right, Return or Space (accept), Escape or Backspace
// (cancel); from the player's pad word (active low) Left, Right, Cross (accept), Circle, Select or
// Start (cancel); from the gamepad's left stick X beyond 16,000 either way, Left or Right.
typedef struct RewindNav {
    int left, right, accept, cancel;
} RewindNav;
RewindNav rewind_nav_read(const uint8_t* keys, uint16_t word, int stick_x);
// A keyboard player's pad word without the strip's own keys.
uint16_t rewind_keyboard_pad_word(const uint8_t* keys);
// Reads the window's keys and the player's pad and hands the strip its navigation.
void rewind_poll_nav(uint32_t now_ms);

void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
void psx_frontend_on_savestate_refused(int is_load, int slot, const char* text);
void psx_frontend_on_savestate_loaded(void);
// A state of another disc of the set: mounts that disc's image for the load (1), or refuses with
// the reason; after the load, keeps the image (ok) or puts the previous one back.
int psx_frontend_savestate_mount_disc(int disc, char* reason, size_t reason_size);
void psx_frontend_savestate_mount_result(int disc, int ok);
// Session start: slot names scoped by the set's disc in the drive (a set of two or more discs),
// following the drive's disc changes; no temporary mount, no images remembered.
void savestate_frontend_disc_start(void);

// The panel's and the strip's keys while either is open (1: taken; the key that opened the panel
// is ignored while it repeats); the pause loop the host frame enters while either is open (the
// game is held; events, navigation and presents go on; `menu_hotkey_held`, may be null, reads the
// panel's pad hotkey; 1 when it ran); and the SDL presenter's drawing of both over the picture.
int savestate_frontend_key(int32_t key, uint32_t mods, int repeat);
int savestate_frontend_pause(uint32_t frame, int (*menu_hotkey_held)(void));
struct SDL_Renderer;
void savestate_frontend_draw_sdl(struct SDL_Renderer* renderer);

// Session start: slot files under `save_root`, bound to the running BIOS and entry PC; rewind set
// up from the environment; the polls registered on the interrupt path; the host callbacks filled.
void savestate_frontend_start(const char* save_root, const CPUState* cpu);

#ifdef __cplusplus
}
#endif
