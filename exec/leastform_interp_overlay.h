/* Least form of the compiled-code loader and the mod runtime as the dispatcher sees them: no
 * module covers any address and no mod hook is registered. Replaced in place by that work. */
#ifndef PSX_EXEC_LEASTFORM_INTERP_OVERLAY_H
#define PSX_EXEC_LEASTFORM_INTERP_OVERLAY_H

#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while any loaded module or function replacement could claim an address; the
 * dispatcher asks overlay_loader_is_candidate and psx_mod_try_function_replacement only then. */
extern int g_overlay_loader_live;
extern int g_psx_mod_replacements_live;
int overlay_loader_dispatch(CPUState* cpu, uint32_t target);
int overlay_loader_is_candidate(uint32_t target);
int overlay_loader_call_native(CPUState* cpu, uint32_t target);
uint32_t psx_overlay_resident_crc_at(uint32_t target, uint8_t* resident);
int overlay_fp_enabled(void);

extern int (*g_psx_func_override_hook)(CPUState* cpu, uint32_t phys_target);
extern int g_psx_mod_function_entry_hooks;
extern int g_psx_mod_instruction_hooks;
extern int g_psx_mod_immediate_live;
int psx_mod_function_entry(CPUState* cpu, uint32_t target);
int psx_mod_try_function_replacement(CPUState* cpu, uint32_t target);
void psx_mod_instruction(CPUState* cpu, uint32_t pc, uint32_t word);
uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word);
uint32_t psx_mod_memory_address(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t addr);

/* Guest-state flags of other subsystems the interpreter's fast paths read: lockstep (mode and
 * replay), memoisation recording, DMA read wait, the RAM read watch, the faithful GPU mode. */
extern int g_ls_mode;
extern int g_ls_replay_active;
extern int g_ds_recording;
extern int g_dma_cpu_read_wait;
extern int g_ram_read_watch_active;
extern int g_faithful_gpu_timing;
void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
