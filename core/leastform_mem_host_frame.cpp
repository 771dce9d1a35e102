// Least form of the host frame counter (see the header).
#include "core/leastform_mem_host_frame.h"

uint64_t s_frame_count = 0;
