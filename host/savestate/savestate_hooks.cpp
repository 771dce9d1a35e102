// The save-state front end's outward hook table (see savestate_hooks.h). Filled as its owner
// loads, never reset: it is wiring, not session state.
#include "host/savestate/savestate_hooks.h"
#include "core/state_record.h"

static SavestateHooks g_savestate_hooks = {};

const SavestateHooks* savestate_hooks_get(void) { return &g_savestate_hooks; }
void savestate_hooks_set(const SavestateHooks* hooks) { g_savestate_hooks = hooks ? *hooks : SavestateHooks{}; }

int savestate_drain_host_events(void) {
    return g_savestate_hooks.drain_events ? g_savestate_hooks.drain_events() : 0;
}
void savestate_freeze_hold_begin(void) {
    if (g_savestate_hooks.freeze_hold_begin) g_savestate_hooks.freeze_hold_begin();
}
void savestate_freeze_hold_end(void) {
    if (g_savestate_hooks.freeze_hold_end) g_savestate_hooks.freeze_hold_end();
}
void savestate_fps_restart(void) {
    if (g_savestate_hooks.fps_restart) g_savestate_hooks.fps_restart();
}

const PsxStateRecord* savestate_hooks_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("savestate_hooks", g_savestate_hooks, PSX_STATE_SETTINGS)};
    *count = 1;
    return kRecords;
}
