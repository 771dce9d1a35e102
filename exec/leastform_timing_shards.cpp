// Least form of the memoised-call recorder's thread-switch note (see leastform_timing_shards.h).
#include "exec/leastform_timing_shards.h"

void ds_note_thread_switch(void) {}
