// The video part's hook table as the inline calls of video_hooks.h reach it; other parts fill it
// through video_hooks_set.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Renderer;

typedef struct VideoHooks {
    int (*host_frame)(void);                  // the host frame, run at every guest VBlank
    void (*frame_env_overrides)(void);        // the frame's environment switches
    void (*draw_panels_sdl)(struct SDL_Renderer* renderer);  // save-state panel and rewind strip
    int (*netplay_resimulating)(void);        // a rollback replays frames already shown
    int (*netplay_local_port)(void);          // the local player's port in a match (-1: none)
} VideoHooks;
extern VideoHooks g_video_hooks;

#ifdef __cplusplus
}
#endif
