// The reference model's flag as the memory map and the load accelerator read it in line (its poll
// mode bit is what the hot paths test); other folders use reference_gpu.h.
#pragma once
#include "core/reference_gpu.h"

#ifdef __cplusplus
extern "C" {
#endif

extern ReferenceGpuSettings g_reference_gpu;

#ifdef __cplusplus
}
#endif
