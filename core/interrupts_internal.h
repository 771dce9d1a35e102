// The interrupt controller's records as the core's register paths and the inline readers of
// interrupts.h reach them; other folders use those readers and setters.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The controller's registers: I_STAT (bits 0-10 requested lines) and I_MASK (11 live bits).
typedef struct InterruptsState {
    uint32_t i_stat;
    uint32_t i_mask;
} InterruptsState;
extern InterruptsState g_interrupts;
// Delivery's mark: the guest runs inside a handler entered by interrupt delivery. A load's
// resync clears it, so it is not carried as guest state.
typedef struct InterruptsScratch {
    uint32_t in_exception;
} InterruptsScratch;
extern InterruptsScratch g_interrupts_scratch;

#ifdef __cplusplus
}
#endif
