// The reference-GPU flag (see the header).
#include "core/reference_gpu.h"

ReferenceGpuSettings g_reference_gpu;
