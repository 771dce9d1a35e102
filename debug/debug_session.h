// What the debug server's save-state, rewind, overlay, on-screen-display and menu-host commands
// need of the layers above it: the host fills this table at start-up. An empty slot is
// a service this run does not have; its command then refuses (or reports nothing is open).
#pragma once
#include <stddef.h>
#include <stdint.h>

typedef struct DebugSessionServices {
    // Save states: queue a save or load of a slot (non-zero when queued) and the outcome so far
    // as JSON members (no braces; the length written).
    int (*save_request)(int slot);
    int (*load_request)(int slot);
    int (*status_json)(char* buf, size_t size);
    // Netplay: whether this peer is the host, and the host's own save and load requests.
    int (*netplay_is_host)(void);
    int (*netplay_request_save)(int slot);
    int (*netplay_request_load)(int slot);
    // Rewind and the save-state panel.
    int (*rewind_enabled)(void);
    int (*rewind_open)(void);
    int (*rewind_title_blocked)(void);
    int (*rewind_snaps)(void);
    void (*save_menu_state)(int* open, int* slot, int* unavailable);
    // The pictures of the save-state panel, the rewind panel and the on-screen display: 32-bit
    // 0x00RRGGBB pixels, rows packed; 0 when there is none.
    int (*save_menu_image)(const uint32_t** pixels, int* width, int* height);
    int (*rewind_image)(const uint32_t** pixels, int* width, int* height);
    int (*osd_image)(const uint32_t** pixels, int* width, int* height);
    // The menu host's state as JSON members.
    size_t (*menu_host_json)(char* buf, size_t size);
    // The display-timing report and the dynamic-resolution status as JSON members (no braces;
    // the length written).
    int (*display_timing_json)(char* buf, int size);
    int (*dynres_status_json)(char* buf, size_t size);
} DebugSessionServices;

void debug_session_set_services(const DebugSessionServices* services);
