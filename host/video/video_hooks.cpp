// The video part's outward hook table (see video_hooks.h). Filled as its owners load, never
// reset: it is wiring, not session state.
#include "host/video/video_hooks.h"
#include "host/video/video_state.h"

VideoHooks g_video_hooks = {};

const VideoHooks* video_hooks_get(void) { return &g_video_hooks; }
void video_hooks_set(const VideoHooks* hooks) { g_video_hooks = hooks ? *hooks : VideoHooks{}; }

const PsxStateRecord* video_hooks_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("video_hooks", g_video_hooks, PSX_STATE_SETTINGS)};
    *count = 1;
    return kRecords;
}
