// Least form of the crash-trace exit origin and the function-trace counter.
#include "host/leastform_entry_diag.h"

uint64_t g_fntrace_seq = 0;

uint64_t g_slice_fired = 0;

void parity_trace_config(uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t*, int) {}
void parity_trace_arm(int) {}
void device_trace_arm(int) {}
