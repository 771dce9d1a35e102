// The registered CPU record and the current guest function as the core's I/O and DMA traces read
// them in line; other folders use guest_context.h.
#pragma once
#include "core/guest_context.h"

#ifdef __cplusplus
extern "C" {
#endif

extern struct CPUState* debug_cpu_ptr;       // null until start-up registers the CPU record
extern uint32_t g_debug_current_func_addr;   // 0 when unknown

#ifdef __cplusplus
}
#endif
