/* Least form of load timing, multiply/divide and GTE timing, native cycle charging and the
 * instruction cache model, as the interpreter calls them: plain accessors, the documented
 * multiplier latencies, no instruction cache. Replaced in place by the timing work. */
#ifndef PSX_EXEC_LEASTFORM_INTERP_TIMING_H
#define PSX_EXEC_LEASTFORM_INTERP_TIMING_H

#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void psx_cyc_charge(uint32_t n);
uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask);
uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask);
uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask);
uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t addr);

uint32_t psx_mult_latency_u(uint32_t x);
uint32_t psx_mult_latency_s(int32_t x);
void psx_muldiv_set(CPUState* cpu, uint32_t latency);
void psx_muldiv_stall(CPUState* cpu);
void psx_gte_read(CPUState* cpu, uint8_t reg);
void psx_gte_stall(CPUState* cpu);

/* Step-boundary callback (installed by the comparison GPU runtime); null = none. */
extern void (*g_psx_cpu_step_boundary_callback)(CPUState* cpu, uint32_t pc, uint64_t cycle);
void psx_cpu_step_boundary_fn(CPUState* cpu, uint32_t pc);
extern int g_input_instruction_histogram_active;
void input_instruction_histogram_sample(uint32_t pc);
extern int g_psx_icache_enabled;
uint32_t psx_icache_tag(uint32_t line);
void psx_icache_fetch_miss(CPUState* cpu, uint32_t pc);
/* PSX_LOAD_DELAY: on unless the value begins with "0". */
int psx_load_delay_enabled(void);

#ifdef __cplusplus
}
#endif

#endif
