// The widescreen parameters and the tables the GP0 path shares with the widescreen layer, as the
// GPU's own files reach them (other folders go through gpu_ws_hooks.h).
#pragma once
#include "gpu/gpu_ws_hooks.h"

extern GpuWsParams g_ws_params;
extern GpuWsShared g_ws_shared;
