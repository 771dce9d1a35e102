/* Least form of the GTE and precision-shadow services the interpreter calls: register moves into
 * the CPU record's GTE banks, commands ignored, shadow hooks off. Replaced in place by the GTE work. */
#ifndef PSX_EXEC_LEASTFORM_INTERP_GTE_H
#define PSX_EXEC_LEASTFORM_INTERP_GTE_H

#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

uint32_t gte_read_data(CPUState* cpu, uint32_t reg);
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg);
void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value);
void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value);
void gte_execute(CPUState* cpu, uint32_t command);
void gte_precision_store_word(uint32_t addr, uint32_t reg);

/* Precision-shadow (PGXP) hooks; g_pgxp_shadow_on says whether they are live (off here). */
extern int g_pgxp_shadow_on;
void psx_pgxp_alu(CPUState* cpu, uint32_t word, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_load(CPUState* cpu, uint32_t word, uint32_t addr, uint32_t value);
void psx_pgxp_store(CPUState* cpu, uint32_t word, uint32_t addr, uint32_t value);
void psx_pgxp_muldiv(CPUState* cpu, uint32_t word, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b);
void psx_pgxp_cop2(CPUState* cpu, uint32_t word, uint32_t value, uint32_t addr);

#ifdef __cplusplus
}
#endif

#endif
