// Least form of the idle skip: nothing is tracked.
#include "core/leastform_clock_idle_skip.h"

void psx_idle_skip_resync_after_restore(uint64_t) {}
