// The core's trace hook table as the inline trace points of trace_hooks.h reach it; other folders
// read it through core_trace_hooks_get and change it through core_trace_set_hooks.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CoreTraceHooks {
    void (*event_aux)(uint32_t kind, uint32_t detail, uint32_t aux);  // event ring
    void (*event)(uint32_t kind, uint32_t detail);
    void (*gpu_timeline)(uint32_t kind, uint32_t a, uint32_t b);       // device timeline
    void (*device)(int source, int value);                             // device trace
} CoreTraceHooks;
extern CoreTraceHooks core_trace_hooks;

#ifdef __cplusplus
}
#endif
