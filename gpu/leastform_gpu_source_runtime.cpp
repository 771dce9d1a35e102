// Least form of the reference GPU service model: words handed to an inactive model are dropped.
#include "gpu/leastform_gpu_source_runtime.h"

void source_gpu_runtime_gp0(uint32_t) {}
