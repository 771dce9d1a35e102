// Least form of the memory map's store and I/O access counters: counters the memory map will own.
#include "core/leastform_timers_mem.h"

uint64_t g_guest_store_count = 0;
uint64_t g_mmio_access_count = 0;
uint64_t g_io_openbus_reads = 0;
uint64_t g_io_openbus_writes = 0;
