// Least form of the execution spine's scheduler: it returns at once, as a guest program that
// ends before its first instruction would.
#pragma once
#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void psx_scheduler_run(CPUState* cpu);
int psx_return_to_lobby_requested(void);
// Present while this least form is linked, so tests that need the real spine can skip.
extern int psx_leastform_entry_scheduler;

#ifdef __cplusplus
}
#endif
