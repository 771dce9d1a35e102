/* Least form of the GTE and precision-shadow services the interpreter calls: register moves into
 * the CPU record's GTE banks, commands ignored. Replaced in place by the GTE work. */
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

#ifdef __cplusplus
}
#endif

#endif
