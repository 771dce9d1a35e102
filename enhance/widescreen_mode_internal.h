// The scene predicates plug-ins install, read by enhance/'s widescreen files on every frame's
// decision; other folders install them through widescreen_mode.h and mod_widescreen_forwards.h.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// A null pointer takes no part: the native one says the frame must stay 4:3, the world one that
// it shows the 3D world and keeps native-wide. Activation removes the native one, so an earlier
// session's plug-in cannot narrow the next session's picture.
extern int (*s_ws_native_scene_predicate)(void);
extern int (*s_ws_world_scene_predicate)(void);
// The retained one answers the scene kind: 0 none, 1 hold the first decision, 2 hold it while the
// displayed picture stays put (native-wide only). psx_mod_set_retained_scene_predicate
// (mod_widescreen_forwards.h) installs it, null removing it, and drops the hold.
extern int (*s_ws_retained_scene_predicate)(void);

#ifdef __cplusplus
}
#endif
