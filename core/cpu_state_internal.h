// What the emulation thread runs, as the memory map's traces read it in line; other folders use
// cpu_state.h.
#pragma once
#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

extern CpuStateScratch g_cpu_state;

#ifdef __cplusplus
}
#endif
