// The guest traces start-up arms from the environment: the parity trace (a task block and two
// watched offsets compared between runs) and the device-event trace. Least form: arming is
// accepted and nothing is traced.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t off_a, uint32_t off_b,
                         const uint32_t* watch, int count);
void parity_trace_arm(int on);
void device_trace_arm(int on);
#ifdef __cplusplus
}
#endif
