// Least form of the host frame counter, for the memory map and I/O dispatch.
// Its own subsystem replaces this file when it lands.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint64_t s_frame_count; // host frames run since the program started

#ifdef __cplusplus
}
#endif
