// Least form of the GPU's source-faithful queue: always room.
#include "core/leastform_timers_gpu.h"

int gpu_queue_has_space(void) { return 1; }
