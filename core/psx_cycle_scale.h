// Guest cycle scale: makes the guest CPU N times faster (1 to 64) by dividing every CPU-side
// charge, while devices keep their own timing. A mod gate and up to eight guest-RAM gates
// (re-evaluated at every VBlank) can hold the scale back to 1. Every charge reads the reciprocal
// and the carried fraction, in line (psx_gcs_scale); save states carry a 12-byte record.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The records behind the inline readers below; other folders name only the readers.
#include "core/psx_cycle_scale_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_GCS_MAX 64u

uint32_t psx_gcs_batch(void);
void psx_gcs_set_batch(uint32_t on);
static inline int psx_gcs_unscaled(void) { return g_psx_gcs_recip_q16 == 0x10000u; }
// A state load's clock: no fraction carried into it.
static inline void psx_gcs_clear_fraction(void) { g_psx_gcs_frac = 0; }

typedef struct PsxGuestCycleScaleRecord {
    uint32_t frac;
    uint32_t mod_gate_open;
    uint32_t ram_gates_open;
} PsxGuestCycleScaleRecord;

typedef uint32_t (*PsxGcsRamRead)(uint32_t address, uint32_t size);

void psx_guest_cycle_scale_set(uint32_t n);
void psx_guest_cycle_scale_set_gated(int gated);
void psx_guest_cycle_scale_gate_open(int open);
void psx_mod_set_guest_cycle_scale_gate(int open);
// The mod runtime tells whether it runs host-output code, when the gate request is ignored; unset,
// it never does.
void psx_guest_cycle_scale_set_mod_scope_probe(int (*in_host_output_scope)(void));
void psx_guest_cycle_scale_set_ram_reader(PsxGcsRamRead reader);
int psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t size, uint32_t mask, uint32_t value);
void psx_guest_cycle_scale_ram_gate_clear(void);
void psx_guest_cycle_scale_vblank(void);
uint32_t psx_guest_cycle_scale(void);
uint32_t psx_mod_guest_cycle_scale(void);
uint32_t psx_guest_cycle_scale_config(void);
void psx_guest_cycle_scale_snapshot(PsxGuestCycleScaleRecord* out);
void psx_guest_cycle_scale_restore(const PsxGuestCycleScaleRecord* in);

// Scaled charge amount: cycles x reciprocal + carried fraction, keeping the new fraction.
// At scale 1 the cycles are returned unchanged and the fraction is left alone.
static inline uint32_t psx_gcs_scale(uint32_t cycles) {
    if (g_psx_gcs_recip_q16 == 0x10000u) return cycles;
    uint64_t t = (uint64_t)cycles * g_psx_gcs_recip_q16 + (g_psx_gcs_frac & 0xFFFFu);
    g_psx_gcs_frac = (uint32_t)(t & 0xFFFFu);
    return (uint32_t)(t >> 16);
}

// Start-up configuration from PSX_GUEST_CYCLE_SCALE (a positive decimal) and PSX_GCS_BATCH
// (first character "1"); a positive environment value overrides `configured`.
void psx_guest_cycle_scale_env_init(uint32_t configured);
// Back to the initial state: scale 1, no gates, no reader (tests and a new game).
void psx_guest_cycle_scale_reset(void);
// The carried fraction (guest), the scale and gates, the reciprocal, the batch switch, the probe.
const struct PsxStateRecord* psx_guest_cycle_scale_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
