// Least form of the comparison GPU runtime and GPU FIFO queue, as far as the guest clock and its timing models call it.
#pragma once
#include <stdint.h>
#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

int source_gpu_runtime_active(void);
void source_gpu_runtime_advance(void);
uint32_t source_gpu_runtime_cycles_to_event(void);
void gpu_queue_service(void);
uint32_t gpu_queue_cycles_to_event(void);

#ifdef __cplusplus
}
#endif
