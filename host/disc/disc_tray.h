// The disc tray (swaps within a multi-disc roster, with a log of every attempt) and the
// runtime disc menu: the host's own small menu for choosing a disc when no in-game menu
// provider is attached. Emulation thread only.
#pragma once
#include <stdint.h>

#include "menu/vantor_runtime_ui.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_DISC_TRAY_OK = 0,
    PSX_DISC_TRAY_NO_ROSTER = 1,
    PSX_DISC_TRAY_OUT_OF_RANGE = 2,
    PSX_DISC_TRAY_NETPLAY = 3,
    PSX_DISC_TRAY_OPEN_FAILED = 4,
};
// Origins: 1 menu, 2 hotkey reinsert, 3 debug select, 4 debug reinsert, 5 debug menu, 6 auto.

typedef struct PsxDiscTrayEvent {
    uint64_t sequence;
    uint64_t cycle;
    int32_t origin;
    int32_t requested;  // 0 reinsert
    int32_t before;
    int32_t after;
    int32_t result;
    int32_t history_discarded;
} PsxDiscTrayEvent;

typedef void (*PsxDiscTrayHostHook)(void* ctx, int disc, const char* path, int result);

// Disc 0 reinserts the mounted disc.
int psx_disc_tray_cycle(int disc, int origin);
// Result of the swap, or (unsigned) -1 when nothing was done.
int psx_disc_tray_auto_poll(int disc, int armed);
int psx_disc_tray_disc_count(void);
int psx_disc_tray_mounted_disc(void);
const char* psx_disc_tray_disc_path(int n);
// The host's hook after a swap (start-up registers disc_change_hook, which runs
// replay_disc_tray_startup_hook of host/replay).
void psx_disc_tray_set_host_hook(PsxDiscTrayHostHook fn, void* ctx);
void psx_disc_tray_reset_session(void);
// Total attempts; the ring of the last 32 in *out.
uint64_t psx_disc_tray_log(const PsxDiscTrayEvent** out);
const char* psx_disc_tray_result_name(int code);
const char* psx_disc_tray_origin_name(int code);

VantorRuntimeUi* psx_runtime_menu_init(void);
int psx_runtime_menu_open(void);
void psx_runtime_menu_close(void);
int psx_runtime_menu_is_open(void);
void psx_runtime_menu_input(int code, int repeat);
int psx_runtime_menu_select_disc(int n);
int psx_runtime_menu_selected_disc(void);
VantorRuntimeUi* psx_runtime_menu_model(void);
int psx_runtime_menu_insert(void);
void psx_runtime_menu_set_fallback_enabled(int on);
// 640 x 480 opaque picture of the open menu; 0 when closed.
int psx_runtime_menu_overlay_image(const uint32_t** pixels, int* width, int* height);
// The menu's status message ("" when none).
const char* psx_runtime_menu_message(void);

#ifdef __cplusplus
}
#endif
