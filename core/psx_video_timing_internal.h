// The frame clock's counts as the core's own records and traces read them in line; other folders
// use the readers of psx_video_timing.h.
#pragma once
#include "core/psx_video_timing.h"

#ifdef __cplusplus
extern "C" {
#endif

extern VideoTimingCounts g_video_timing_counts;

#ifdef __cplusplus
}
#endif
