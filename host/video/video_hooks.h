// How the window and its presenters reach the parts of the host above them: the host frame they
// register as the GPU's VBlank callback and whose environment switches the video start-up
// applies, the save-state panels the software present draws over the picture, and two answers of
// the netplay layer that the presenters and the sound output ask. The parts that own these fill
// the table when they load; every slot defaults to nothing (no frame, no panel, no session).
#pragma once
#include <stdint.h>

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

// The table as it stands, and a new one (null empties it): an owner copies it, fills its
// own slots and hands it back.
const VideoHooks* video_hooks_get(void);
void video_hooks_set(const VideoHooks* hooks);

void video_apply_frame_env_overrides(void);
void video_draw_panels_sdl(struct SDL_Renderer* renderer);
int video_netplay_resimulating(void);
int video_netplay_local_port(void);

#ifdef __cplusplus
}
#endif
