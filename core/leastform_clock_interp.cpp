// Least form of the interpreter precise mode: never precise, nothing to resync.
#include "core/leastform_clock_interp.h"

int g_precise_mode = 0;
void dirty_ram_irq_ambient_resync_after_restore(void) {}
