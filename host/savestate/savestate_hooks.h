// How the save-state front end reaches the host frame above it: the pause loop it runs while the
// panel or the rewind strip is open drains the window's events and holds the game frozen, and a
// finished load restarts the frame-rate readout. The host frame fills the table when it loads;
// every slot defaults to nothing (no events to drain: the loop ends at once).
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SavestateHooks {
    int (*drain_events)(void);  // 0 once the loop must end (the window closed under a test)
    void (*freeze_hold_begin)(void);
    void (*freeze_hold_end)(void);
    void (*fps_restart)(void);
} SavestateHooks;

extern SavestateHooks g_savestate_hooks;

static inline int savestate_drain_host_events(void) {
    return g_savestate_hooks.drain_events ? g_savestate_hooks.drain_events() : 0;
}
static inline void savestate_freeze_hold_begin(void) {
    if (g_savestate_hooks.freeze_hold_begin) g_savestate_hooks.freeze_hold_begin();
}
static inline void savestate_freeze_hold_end(void) {
    if (g_savestate_hooks.freeze_hold_end) g_savestate_hooks.freeze_hold_end();
}
static inline void savestate_fps_restart(void) {
    if (g_savestate_hooks.fps_restart) g_savestate_hooks.fps_restart();
}

const struct PsxStateRecord* savestate_hooks_state_records(size_t* count);
#ifdef __cplusplus
}
#endif
