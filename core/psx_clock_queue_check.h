// Whether the clock queue's expensive check stands off, for tests that expect the polled read's
// quiet way: a switch not read yet counts as on.
#pragma once
#include "core/psx_clock_queue.h"

inline bool psx_clock_queue_check_off() { return psx_clock::q.check == 0; }
