// Least form of the GPU's projective-rendering query.
#include "cop/leastform_gte_gpu.h"

