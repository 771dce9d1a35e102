// Least form of the GTE services (see leastform_interp_gte.h).
#include "exec/leastform_interp_gte.h"

uint32_t gte_read_data(CPUState* cpu, uint32_t reg) { return cpu->gte_data[reg & 31]; }
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg) { return cpu->gte_ctrl[reg & 31]; }
void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value) { cpu->gte_data[reg & 31] = value; }
void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value) { cpu->gte_ctrl[reg & 31] = value; }
void gte_execute(CPUState*, uint32_t) {}
void gte_precision_store_word(uint32_t, uint32_t) {}
