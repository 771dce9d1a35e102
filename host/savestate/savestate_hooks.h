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

// The table as it stands, and a new one (null empties it): an owner copies it, fills its
// own slots and hands it back.
const SavestateHooks* savestate_hooks_get(void);
void savestate_hooks_set(const SavestateHooks* hooks);

int savestate_drain_host_events(void);
void savestate_freeze_hold_begin(void);
void savestate_freeze_hold_end(void);
void savestate_fps_restart(void);

const struct PsxStateRecord* savestate_hooks_state_records(size_t* count);
#ifdef __cplusplus
}
#endif
