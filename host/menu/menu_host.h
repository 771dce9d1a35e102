// Host side of the in-game menu: the callback table the menu provider calls (each callback
// only posts into the mailbox), the attach step, the event sink and draw callback, and the
// pause service that drains the mailbox once per host frame.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "menu/psx_menu_host.h"

extern "C" {
// The table the menu provider calls; its callback slots never change, assets_dir and
// default_selection are set at attach.
PsxMenuHost* menu_host_table(void);  // (tests, benchmarks: the product hands it over at attach)
// A menu is attached; tests and benchmarks that attach a provider by hand say so (test seams).
int menu_host_attached(void);
void menu_host_set_attached(int on);
const struct PsxStateRecord* menu_host_state_records(size_t* count);

// Attaches the menu provider once per process (after the window exists). It attaches under
// the software presenter too: the provider's picture then reaches the screen through the
// host's menu overlay image.
void vantor_overlay_setup(const char* argv0, const char* game_name);
// Detaches for a return to the launcher: sink and draw slot emptied, pause released.
void vantor_overlay_teardown(void);
int ovl_sink(const void* sdl_event, void* user);
void ovl_draw(int width, int height, void* user);

// Opens the attached menu when closed and closes it when open (the menu chord's action);
// 0 when no menu is attached.
int menu_host_toggle(void);
// Runs once per host frame and once per pass of the pause loop, while a menu is attached.
void host_pause_service(void);

// The restart bits of a wanted video setting against what runs and what the game booted with.
uint32_t mh_restart_bits(const PsxHostVideoSettings* want);

// Tests: the exit used by quit and failed relaunch, and a reset of the mailbox.
void menu_host_set_exit(void (*exit_fn)(int code));
void menu_host_reset(void);
}

void menu_host_state_reset(void);
