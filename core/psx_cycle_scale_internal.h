// The batch switch as the load accelerator's charge path reads it in line; start-up sets it through
// psx_cycle_scale.h.
#pragma once
#include "core/psx_cycle_scale.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_psx_gcs_batch;     // scaled charges go through the clock batch

#ifdef __cplusplus
}
#endif
