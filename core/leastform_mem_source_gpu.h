// Least form of the source-faithful GPU runtime (never active here), for the memory map and I/O dispatch.
// Its own subsystem replaces this file when it lands.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int source_gpu_runtime_active(void);

#ifdef __cplusplus
}
#endif
