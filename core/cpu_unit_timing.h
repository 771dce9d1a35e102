// Timing of the guest CPU's multiply/divide unit and the GTE: both run beside the instruction
// stream, and the instruction that needs their result stalls until they are free. The ready
// cycles live in the CPU record; the interpreter calls these directly (the multiply latency's
// inline form), generated code through the callback table, the GTE at the end of each timed
// command.
#pragma once
#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_DIV_LATENCY 37u

extern const uint8_t PSX_MULT_TAB24[24];
extern const uint8_t PSX_GTE_LAT_M1[64];

uint32_t psx_mult_latency_u(uint32_t x);
uint32_t psx_mult_latency_s(int32_t x);
// The same, inline for the interpreter (the functions serve generated code's callback table):
// the latency by the operand's leading zero bits, of its magnitude where signed.
static inline uint32_t psx_mult_latency_u_inline(uint32_t x) { return PSX_MULT_TAB24[__builtin_clz(x | 0x400u)]; }
static inline uint32_t psx_mult_latency_s_inline(int32_t x) { return psx_mult_latency_u_inline((uint32_t)(x ^ (x >> 31))); }
void psx_muldiv_set(CPUState* cpu, uint32_t latency);
void psx_muldiv_stall(CPUState* cpu);
void psx_gte_read(CPUState* cpu, uint8_t reg);
void psx_gte_stall(CPUState* cpu);
void psx_gte_set(CPUState* cpu, uint32_t latency);
uint32_t psx_gte_cmd_latency(uint32_t command_word);

#ifdef __cplusplus
}
#endif
