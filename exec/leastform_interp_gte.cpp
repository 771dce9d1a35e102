// Least form of the GTE services (see leastform_interp_gte.h).
#include "exec/leastform_interp_gte.h"

// Treats the GTE registers as plain storage: a written value reads back unchanged, and gte_execute
// leaves both banks alone. Register numbers are cut to five bits, so 33 selects register 1.
uint32_t gte_read_data(CPUState* cpu, uint32_t reg) { return cpu->gte_data[reg & 31]; }
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg) { return cpu->gte_ctrl[reg & 31]; }
void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value) { cpu->gte_data[reg & 31] = value; }
void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value) { cpu->gte_ctrl[reg & 31] = value; }
void gte_execute(CPUState*, uint32_t) {}
void gte_precision_store_word(uint32_t, uint32_t) {}

// Stays zero; the hooks below have empty bodies, so calling one regardless of the flag changes
// nothing.
int g_pgxp_shadow_on = 0;
void psx_pgxp_alu(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_load(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_store(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_muldiv(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_cop2(CPUState*, uint32_t, uint32_t, uint32_t) {}
