// The root counters' records, shared by the native counters and their comparison models (and
// their tests); other folders use timers.h.
#pragma once
#include "core/timers.h"
#include "core/timers_source.h"

#ifdef __cplusplus
extern "C" {
#endif

extern TimersState g_timers;
extern TimersCounts g_timers_counts;
extern TimersSourceState g_timers_source;

#ifdef __cplusplus
}
#endif
