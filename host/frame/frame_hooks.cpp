// The host frame's outward hook table (see frame_hooks.h). Filled as its owner loads, never
// reset: it is wiring, not session state.
#include "host/frame/frame_hooks.h"

FrameHooks g_frame_hooks = {};
