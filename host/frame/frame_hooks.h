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

// The table as it stands, and a new one (null empties it): an owner copies it, fills its
// own slots and hands it back.
const FrameHooks* frame_hooks_get(void);
void frame_hooks_set(const FrameHooks* hooks);

void frame_netplay_note_present(void);

#ifdef __cplusplus
}
#endif
