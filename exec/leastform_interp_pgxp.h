/* Least form of the precision-shadow (PGXP) hooks the interpreter calls: off. Replaced by the
 * PGXP work; the GTE itself is cop/gte. */
#ifndef PSX_EXEC_LEASTFORM_INTERP_PGXP_H
#define PSX_EXEC_LEASTFORM_INTERP_PGXP_H

#include <stdint.h>

#include "core/cpu_state.h"
#include "cop/gte.h"

#ifdef __cplusplus
extern "C" {
#endif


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
