// The connected gamepads as the launcher frame sees them: polled once a frame from SDL (name,
// identifier, instance id, and the gyro's rate where the pad has one) into g_pads, which the
// controller cards and the binding stores' per-frame upkeep read. Main thread only.
#pragma once
#include "launcher/launcher_bindings.h"

enum { LAUNCHER_MAX_PADS = 8 };
extern LauncherPadInfo g_pads[LAUNCHER_MAX_PADS];
extern int g_pad_count;

// Refreshes g_pads from the game controllers SDL reports, in SDL's order.
void launcher_pads_poll();
