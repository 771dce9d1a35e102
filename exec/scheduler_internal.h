// The scheduler's escape point and counts as exec's dispatch, delivery, loader and interpreter
// reach them in line (other folders read the depth and counts through scheduler.h).
#pragma once
#include "exec/scheduler.h"

extern SchedulerState g_scheduler;
extern SchedulerCounts g_scheduler_counts;
