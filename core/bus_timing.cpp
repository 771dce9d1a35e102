// The bus timing table's storage and its rebuild from the memory-control words; see
// bus_timing.h. Main thread only, like the I/O dispatch that calls it.
#include "core/bus_timing_internal.h"

BusTiming g_bus_timing;

void bus_timing_rebuild(const uint32_t* mem_ctrl) { g_bus_timing.rebuild(mem_ctrl); }
