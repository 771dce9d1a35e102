// The host frame's outward hook table (see frame_hooks.h). Filled as its owner loads, never
// reset: it is wiring, not session state.
#include "host/frame/frame_hooks.h"
#include "host/frame/frame_state.h"

FrameHooks g_frame_hooks = {};

const PsxStateRecord* host_frame_hooks_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("frame_hooks", g_frame_hooks, PSX_STATE_SETTINGS)};
    *count = 1;
    return kRecords;
}
