// Fast-forward's turbo-loads gate and its release setting, shared inside host/frame with the mod
// hooks that set the release; other folders read fast_forward.h.
#pragma once
#include "host/frame/fast_forward.h"
#include "host/frame/turbo_loads_gate.h"

extern int g_turbo_load_release_frames;
extern TurboLoadsGate s_turbo_gate;
