// The save-state front end's outward hook table (see savestate_hooks.h). Filled as its owner
// loads, never reset: it is wiring, not session state.
#include "host/savestate/savestate_hooks.h"

SavestateHooks g_savestate_hooks = {};
