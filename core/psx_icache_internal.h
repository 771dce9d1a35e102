// The instruction cache's records as the cache model and the inline readers of psx_icache.h reach
// them; other folders use those readers and setters. The symbols keep their names and layout:
// generated code declares and reads the tags itself.
#pragma once
#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_ICACHE_WORDS 1024u

extern uint32_t g_psx_icache_tv[PSX_ICACHE_WORDS];
extern uint32_t g_psx_icache_data[PSX_ICACHE_WORDS];
extern uint8_t g_psx_icache_held[PSX_ICACHE_WORDS];
extern int32_t g_psx_icache_active;

typedef void (*PsxStepBoundaryFn)(CPUState* cpu, uint32_t pc, uint64_t cycle);
typedef void (*PsxHistogramFn)(uint32_t pc);
// What the fetch calls when installed: the comparison GPU runtime's step boundary and the debug
// server's instruction histogram with its switch.
typedef struct PsxIcacheHooks {
    PsxStepBoundaryFn g_psx_cpu_step_boundary_callback;
    PsxHistogramFn g_input_instruction_histogram_callback;
    int g_input_instruction_histogram_active;
} PsxIcacheHooks;
extern PsxIcacheHooks g_psx_icache_hooks;

#ifdef __cplusplus
}
#endif
