// Least form of the PGXP hooks (see leastform_interp_gte.h).
#include "exec/leastform_interp_pgxp.h"


// Supplies the precision-shadow hooks as empty bodies with their flag at zero, so the interpreter
// links and runs without any shadow values being kept.
int g_pgxp_shadow_on = 0;
void psx_pgxp_alu(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_load(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_store(CPUState*, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_muldiv(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_cop2(CPUState*, uint32_t, uint32_t, uint32_t) {}
