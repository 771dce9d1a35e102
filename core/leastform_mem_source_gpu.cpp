// Least form of the source-faithful GPU runtime (never active here) (see the header).
#include "core/leastform_mem_source_gpu.h"

int source_gpu_runtime_active(void) { return 0; }
