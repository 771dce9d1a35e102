// Least form of the memory map's store and I/O access counters.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint64_t g_guest_store_count;
extern uint64_t g_mmio_access_count;
extern uint64_t g_io_openbus_reads;
extern uint64_t g_io_openbus_writes;

#ifdef __cplusplus
}
#endif
