// CPU-side charging of the guest clock: the per-instruction step and the n-cycle memory charge
// (both folding the load-use interlock and routed through the local accumulator, the clock batch
// or the careful path), and the cost model of guest loads. The interpreter and generated code
// (through the callback table) call these for every instruction and load while the model is on.
#pragma once
#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int g_psx_load_delay; // cached PSX_LOAD_DELAY; -1 until first read

void psx_cyc_step(CPUState* cpu, uint32_t reg_mask);
void psx_cyc_charge(uint32_t n);

int psx_load_delay_enabled(void);
uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask);
uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask);
uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask);
void psx_cyc_load_word_timing_only(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask);
uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t addr);
// Normal and reference cost models: charge the cost before the read, return the cycles the
// caller charges after it.
uint32_t psx_cyc_load_timing(CPUState* cpu, uint32_t addr, uint32_t width, uint32_t dest, uint32_t mask,
                             int split);
uint32_t t172_memory_before(CPUState* cpu, uint32_t addr, uint32_t width, uint32_t dest, uint32_t mask,
                            int lwc2, int split);

// Forgets the cached load switches so tests can change the environment.
void psx_load_accel_reset_switches(void);

#ifdef __cplusplus
}
#endif
