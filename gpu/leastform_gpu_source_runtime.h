// Least form of the reference GPU service model: it is never active in this build (its activity
// query stands in the guest clock's least forms), so nothing is ever handed to it.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void source_gpu_runtime_gp0(uint32_t word);

#ifdef __cplusplus
}
#endif
