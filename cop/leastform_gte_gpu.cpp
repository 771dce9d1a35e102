// Least form of the GPU's projective-rendering query.
#include "cop/leastform_gte_gpu.h"

extern "C" int gpu_render_projective_enabled(void) { return 0; }
