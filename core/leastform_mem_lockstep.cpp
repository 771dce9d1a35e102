// Least form of the lockstep record/replay comparison (always off here) (see the header).
#include "core/leastform_mem_lockstep.h"

int g_ls_mode = 0;
int g_ls_suppress_record = 0;
uint32_t ls_read_hook(uint32_t, int, uint32_t value) { return value; }
void ls_write_hook(uint32_t, int, uint32_t) {}
void ls_shadow_record_unreplayable(void) {}
