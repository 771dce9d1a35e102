// The host frame's outward hook table (see frame_hooks.h). Filled as its owner loads, never
// reset: it is wiring, not session state.
#include "host/frame/frame_hooks.h"
#include "host/frame/frame_state.h"

static FrameHooks g_frame_hooks = {};

const FrameHooks* frame_hooks_get(void) { return &g_frame_hooks; }
void frame_hooks_set(const FrameHooks* hooks) { g_frame_hooks = hooks ? *hooks : FrameHooks{}; }

void frame_netplay_note_present(void) {
    if (g_frame_hooks.netplay_note_present) g_frame_hooks.netplay_note_present();
}

const PsxStateRecord* host_frame_hooks_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("frame_hooks", g_frame_hooks, PSX_STATE_SETTINGS)};
    *count = 1;
    return kRecords;
}
