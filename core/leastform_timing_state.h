// Least form of the save-state and rewind polls that interrupt delivery runs at its check points:
// no save state is ever pending and no rewind snapshot is chosen, so both polls do nothing.
#pragma once
#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int g_psx_savestate_pending;
void savestate_poll(CPUState* cpu, uint32_t resume_pc);
void psx_rewind_poll(CPUState* cpu, uint32_t resume_pc);

#ifdef __cplusplus
}
#endif
