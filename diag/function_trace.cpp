// Function trace, least form (see the header).
#include "diag/function_trace.h"

uint64_t g_fntrace_seq = 0;
