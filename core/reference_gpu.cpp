// The reference-GPU flag (see the header).
#include "core/reference_gpu.h"

int g_reference_gpu_active = 0;
