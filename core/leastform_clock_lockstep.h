// Least form of the lockstep comparison flags, as far as the guest clock and its timing models call it.
#pragma once
#include <stdint.h>
#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int g_ls_mode;
extern int g_ls_replay_active;
extern int g_ls_suppress_record;

#ifdef __cplusplus
}
#endif
