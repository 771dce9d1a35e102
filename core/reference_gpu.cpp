// The reference-GPU flag (see the header).
// Nothing sets it yet: the GPU's own timing is the only model built.
#include "core/reference_gpu.h"

ReferenceGpuSettings g_reference_gpu;
