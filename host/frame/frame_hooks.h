// How the host frame reaches the netplay glue above it: after each present of a match the glue
// notes the gap since the previous one. The glue fills the table when it loads; the slot
// defaults to nothing (no match, no gap to note).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FrameHooks {
    void (*netplay_note_present)(void);
} FrameHooks;

extern FrameHooks g_frame_hooks;

static inline void frame_netplay_note_present(void) {
    if (g_frame_hooks.netplay_note_present) g_frame_hooks.netplay_note_present();
}

#ifdef __cplusplus
}
#endif
