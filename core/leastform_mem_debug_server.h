// Least form of the debug server's registrations, for the memory map and I/O dispatch.
// Its own subsystem replaces this file when it lands.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;
extern struct CPUState* debug_cpu_ptr;       // the game's CPU record, registered by start-up
extern uint32_t g_debug_current_func_addr;   // guest function currently executing

#ifdef __cplusplus
}
#endif
