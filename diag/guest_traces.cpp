// Guest traces, least form (see the header).
#include "diag/guest_traces.h"

void parity_trace_config(uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t*, int) {}
void parity_trace_arm(int) {}
void device_trace_arm(int) {}
