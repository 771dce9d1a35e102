// Least form of the comparison GPU runtime and GPU FIFO queue: the runtime is off and the queue is always empty.
#include "core/leastform_clock_source_gpu.h"

int source_gpu_runtime_active(void) { return 0; }
void source_gpu_runtime_advance(void) {}
uint32_t source_gpu_runtime_cycles_to_event(void) { return 0xFFFFFFFFu; }
void gpu_queue_service(void) {}
uint32_t gpu_queue_cycles_to_event(void) { return 0xFFFFFFFFu; }
