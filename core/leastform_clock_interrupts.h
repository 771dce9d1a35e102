// Least form of the interrupt delivery and event query, as far as the guest clock and its timing models call it.
#pragma once
#include <stdint.h>
#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void psx_check_interrupts_at(CPUState* cpu, uint32_t pc);

#ifdef __cplusplus
}
#endif
