// The GPU's diagnostics notes (timeline, event ring) are the core's least forms now.
#include "gpu/leastform_gpu_diag.h"
