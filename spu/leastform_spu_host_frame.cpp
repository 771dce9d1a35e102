// Host frame loop: least form of the host frame counter.
#include "spu/leastform_spu_host_frame.h"

