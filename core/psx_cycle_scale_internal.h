// The scale's charge words as the core's charge paths (the load accelerator's included) and the
// inline readers of psx_cycle_scale.h reach them; start-up sets the batch switch through
// psx_cycle_scale.h, and other folders use its readers.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_psx_gcs_recip_q16; // 16.16 reciprocal of the live scale
extern uint32_t g_psx_gcs_frac;      // fraction carried between scaled charges (low 16 bits)
extern uint32_t g_psx_gcs_batch;     // scaled charges go through the clock batch

#ifdef __cplusplus
}
#endif
