// Least form of the compiled-code loader, mod runtime and mode flags (see the header).
#include "exec/leastform_interp_overlay.h"

// Answers for a loader and mod runtime with nothing loaded: lookups and dispatches return zero,
// meaning not handled, and the live flags start at zero. The patch filters return their input, so
// a caller can use the result without asking whether a patch applied.
int (*g_psx_func_override_hook)(CPUState*, uint32_t) = nullptr;
int g_overlay_loader_live = 0;
int g_psx_mod_replacements_live = 0;
int g_psx_mod_function_entry_hooks = 0;
int g_psx_mod_instruction_hooks = 0;
int g_psx_mod_immediate_live = 0;
int g_dma_cpu_read_wait = 0;
int g_faithful_gpu_timing = 0;

int overlay_loader_dispatch(CPUState*, uint32_t) { return 0; }
int overlay_loader_is_candidate(uint32_t) { return 0; }
int overlay_loader_call_native(CPUState*, uint32_t) { return 0; }
// The resident out-parameter is optional; when given it is cleared, so the zero CRC is not taken
// for that of resident code.
uint32_t psx_overlay_resident_crc_at(uint32_t, uint8_t* resident) {
    if (resident) *resident = 0;
    return 0;
}
int overlay_fp_enabled(void) { return 0; }
int psx_mod_function_entry(CPUState*, uint32_t) { return 0; }
int psx_mod_try_function_replacement(CPUState*, uint32_t) { return 0; }
void psx_mod_instruction(CPUState*, uint32_t, uint32_t) {}
uint32_t psx_mod_immediate_patch(uint32_t, uint32_t word) { return word; }
uint32_t psx_mod_memory_address(CPUState*, uint32_t, uint32_t, uint32_t addr) { return addr; }
