// The video part's outward hook table (see video_hooks.h). Filled as its owners load, never
// reset: it is wiring, not session state.
#include "host/video/video_hooks.h"
#include "host/video/video_state.h"

static VideoHooks g_video_hooks = {};

const VideoHooks* video_hooks_get(void) { return &g_video_hooks; }
void video_hooks_set(const VideoHooks* hooks) { g_video_hooks = hooks ? *hooks : VideoHooks{}; }

void video_apply_frame_env_overrides(void) {
    if (g_video_hooks.frame_env_overrides) g_video_hooks.frame_env_overrides();
}
void video_draw_panels_sdl(struct SDL_Renderer* renderer) {
    if (g_video_hooks.draw_panels_sdl) g_video_hooks.draw_panels_sdl(renderer);
}
int video_netplay_resimulating(void) {
    return g_video_hooks.netplay_resimulating ? g_video_hooks.netplay_resimulating() : 0;
}
int video_netplay_local_port(void) {
    return g_video_hooks.netplay_local_port ? g_video_hooks.netplay_local_port() : -1;
}

const PsxStateRecord* video_hooks_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("video_hooks", g_video_hooks, PSX_STATE_SETTINGS)};
    *count = 1;
    return kRecords;
}
