// How the window and its presenters reach the parts of the host above them: the host frame they
// register as the GPU's VBlank callback and whose environment switches the video start-up
// applies, the save-state panels the software present draws over the picture, and two answers of
// the netplay layer that the presenters and the sound output ask. The parts that own these fill
// the table when they load; every slot defaults to nothing (no frame, no panel, no session).
#pragma once
#include <stdint.h>

#include "host/video/video_hooks_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

// The table as it stands, and a new one (null empties it): an owner copies it, fills its
// own slots and hands it back.
const VideoHooks* video_hooks_get(void);
void video_hooks_set(const VideoHooks* hooks);

// Asked every frame, so inline.
static inline void video_apply_frame_env_overrides(void) {
    if (g_video_hooks.frame_env_overrides) g_video_hooks.frame_env_overrides();
}
static inline void video_draw_panels_sdl(struct SDL_Renderer* renderer) {
    if (g_video_hooks.draw_panels_sdl) g_video_hooks.draw_panels_sdl(renderer);
}
static inline int video_netplay_resimulating(void) {
    return g_video_hooks.netplay_resimulating ? g_video_hooks.netplay_resimulating() : 0;
}
static inline int video_netplay_local_port(void) {
    return g_video_hooks.netplay_local_port ? g_video_hooks.netplay_local_port() : -1;
}

#ifdef __cplusplus
}
#endif
