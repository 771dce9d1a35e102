// Least form of the GPU's source-faithful queue as DMA asks it: always room (no queue yet).
#pragma once
#include <stdint.h>

#include "gpu/gpu.h"

#ifdef __cplusplus
extern "C" {
#endif

int gpu_queue_has_space(void);

#ifdef __cplusplus
}
#endif
