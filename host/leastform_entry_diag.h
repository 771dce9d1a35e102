// Least form of the diagnostics the entry reports to: the function-trace sequence (nothing is
// traced yet) and the exit origin of the last-run report.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint64_t g_fntrace_seq;
void psx_crash_trace_set_exit_origin(const char* origin);
const char* psx_crash_trace_exit_origin(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif
// Least form of the scheduler's count of fired slices (nothing counts it yet).
extern uint64_t g_slice_fired;
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif
// Least form of the parity and device-event traces: arming records the request, nothing traces.
void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t off_a, uint32_t off_b,
                         const uint32_t* watch, int count);
void parity_trace_arm(int on);
void device_trace_arm(int on);
#ifdef __cplusplus
}
#endif
