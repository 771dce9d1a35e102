// The save-state front end's outward hook table (see savestate_hooks.h). Filled as its owner
// loads, never reset: it is wiring, not session state.
#include "host/savestate/savestate_hooks.h"
#include "core/state_record.h"

SavestateHooks g_savestate_hooks = {};

const PsxStateRecord* savestate_hooks_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("savestate_hooks", g_savestate_hooks, PSX_STATE_SETTINGS)};
    *count = 1;
    return kRecords;
}
