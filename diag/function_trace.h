// Function trace: the sequence number of the latest traced guest call, which the session's exit
// line reports. Least form: nothing is traced, the sequence stays 0.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
extern uint64_t g_fntrace_seq;
#ifdef __cplusplus
}
#endif
