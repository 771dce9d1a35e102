// Least form of the diagnostics subsystem: the fatal halt (reason to "psx_crash.txt" and stderr,
// exit 1) and the GPU timeline and event-ring notes, which are dropped.
#pragma once
#include <stdint.h>

#include "core/leastform_timers_diag.h"

#ifdef __cplusplus
extern "C" {
#endif


#ifdef __cplusplus
}
#endif
