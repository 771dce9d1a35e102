// The video part's outward hook table (see video_hooks.h). Filled as its owners load, never
// reset: it is wiring, not session state.
#include "host/video/video_hooks.h"

VideoHooks g_video_hooks = {};
