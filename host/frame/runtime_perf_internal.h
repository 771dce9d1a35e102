// The host frame's timing record, shared inside host/frame by the frame's sections that add
// their time to it; other folders read runtime_perf.h.
#pragma once
#include "host/frame/runtime_perf.h"

#ifdef __cplusplus
extern "C" {
#endif
extern RuntimePerf g_runtime_perf;
#ifdef __cplusplus
}
#endif
