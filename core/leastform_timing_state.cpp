// Least form of the save-state and rewind polls (see leastform_timing_state.h).
#include "core/leastform_timing_state.h"

int g_psx_savestate_pending = 0;
void savestate_poll(CPUState*, uint32_t) {}
void psx_rewind_poll(CPUState*, uint32_t) {}
