// The GTE's hook table as the GTE and the inline hook calls of gte_hooks.h reach it; other folders
// read it through gte_hooks_get and change it through gte_set_hooks.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GteHooks {
    int (*ws_present_native_43)(void);      // native-wide output shown 4:3: no widening
    int (*ws_precise_nclip_enabled)(void);  // widescreen culls from precise NCLIP signs
    void (*ws_note_project)(int count);     // RTPS (1) / RTPT (3) ran
    void (*ws_note_sxy)(int sx, int sy);    // a screen position was pushed
    int (*shadow_diff_active)(void);        // a shadow run compares against the main one
} GteHooks;
extern GteHooks gte_hooks;

#ifdef __cplusplus
}
#endif
