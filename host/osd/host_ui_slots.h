// Slots through which optional interface code plugs into the host without the host depending
// on it: the menu overlay draw callback, a mod HUD draw callback, an input sink that may
// swallow window events, the UI-capture flag and the registered menu provider; the hooks through
// which the host frame and the presenters reach the in-game menu's host and the runtime disc
// menu, which sit above them. Also the pure comparisons of video settings that say what applies
// live and what needs a relaunch.
#pragma once
#include <stdint.h>

#include "menu/psx_menu_host.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*PsxHostDrawFn)(int width, int height, void* ctx);
typedef int (*PsxHostSinkFn)(const void* sdl_event, void* ctx);

// A replacement waits for draws in flight (unless called from inside the callback itself).
void psx_host_overlay_set_draw_cb(PsxHostDrawFn fn, void* ctx);
int psx_host_overlay_has_draw(void);
void psx_host_overlay_draw(int width, int height);
// 1 when called from inside the HUD callback (no wait), else 0 after draws in flight ended.
int psx_host_set_hud_draw_cb(PsxHostDrawFn fn, void* ctx);
void psx_host_hud_draw(int width, int height);

void psx_host_set_input_sink(PsxHostSinkFn fn, void* ctx);
int psx_host_input_sink_dispatch(const void* sdl_event);
void psx_host_set_ui_capture(int capture);
int psx_host_ui_capture_active(void);

int psx_menu_set_provider(const PsxMenuProvider* provider);
const PsxMenuProvider* psx_menu_provider(void);
void psx_menu_set_disc_ops(const void* ops);
const void* psx_menu_disc_ops(void);

// The host menus' picture for the presenters: the runtime disc menu's, else the in-game menu's
// software picture. 1 with pixels, 0 when nothing shows.
int psx_host_menu_overlay_image(const uint32_t** pixels, int* width, int* height);

// The save-state panel is open (the save-state front end sets it): like a UI capture, it holds
// the pad, the mouse and the game's hotkeys.
int host_osd_ui_savestate_menu_open(void);
void host_osd_ui_set_savestate_menu_open(int open);

// The in-game menu's host (host/menu) and the runtime disc menu (host/disc) fill these when
// they load; every slot does nothing by default, which is how the host behaves with no menu
// attached and no disc menu open.
typedef struct HostUiHooks {
    int (*menu_toggle)(void);    // opens or closes the attached menu; 0 when none is attached
    void (*menu_service)(void);  // the attached menu's once-per-frame service
    void (*menu_detach)(void);   // detaches the menu for a return to the launcher
    int (*runtime_menu_image)(const uint32_t** pixels, int* width, int* height);
} HostUiHooks;
// The table as it stands, and a new one (null empties it): an owner copies it, fills its
// own slots and hands it back.
const HostUiHooks* host_ui_hooks_get(void);
void host_ui_hooks_set(const HostUiHooks* hooks);

int host_ui_menu_toggle(void);
void host_ui_menu_service(void);
void host_ui_menu_detach(void);

// 0x01 window mode, 0x40 frame generation, 0x80 internal resolution or supersampling differ.
int psx_host_video_live_changes(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b);
// 0x1 renderer, 0x2 scale, 0x4 render or present thread differ.
int psx_host_video_restart_bits(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b);
// As above; with live_resolution 0 an internal-resolution or supersampling difference adds 0x2.
int psx_host_video_restart_bits_backend(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b,
                                        int live_resolution);

#ifdef __cplusplus
}
#endif
