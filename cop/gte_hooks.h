// Hook points of the GTE for the layers above it: the widescreen layer's presentation and NCLIP
// switches and its projection notes, and the execution engine's shadow-diff query. Filled at
// start-up by the higher module; an unset entry is the least behaviour (off, nothing noted).
#pragma once

#include "cop/gte_hooks_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

// The table as it stands: an owner of some entries copies it, changes them and hands it back.
static inline const GteHooks* gte_hooks_get(void) { return &gte_hooks; }
// NULL restores the least behaviour. Hooks are wiring, not GTE state: resets keep them.
void gte_set_hooks(const GteHooks* hooks);

static inline int gte_hook_ws_present_native_43(void) {
    return gte_hooks.ws_present_native_43 && gte_hooks.ws_present_native_43();
}
static inline int gte_hook_ws_precise_nclip_enabled(void) {
    return gte_hooks.ws_precise_nclip_enabled && gte_hooks.ws_precise_nclip_enabled();
}
static inline int gte_hook_shadow_diff_active(void) {
    return gte_hooks.shadow_diff_active && gte_hooks.shadow_diff_active();
}

#ifdef __cplusplus
}
#endif
