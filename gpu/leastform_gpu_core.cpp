// The GPU's view of video timing and the interrupt-source tail lives in core/ now; nothing is
// left to stand in for here.
#include "gpu/leastform_gpu_core.h"
