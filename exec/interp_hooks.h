/* Hook points of the MIPS interpreter. Enhancements (guest-code site rules such as widescreen),
 * precision shadows and mods attach here at start-up instead of sitting in the decoder. The run
 * loop re-reads interp_hooks_live() once per control transfer and runs its hook-free form while
 * nothing is attached, so an empty table costs nothing per instruction. */
#ifndef PSX_EXEC_INTERP_HOOKS_H
#define PSX_EXEC_INTERP_HOOKS_H

#include <stdint.h>

#include "core/cpu_state.h"
#include "exec/interp_hooks_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every slot may be null (the default: nothing attached). Operands a and b are rs and rt as the
 * instruction read them. */
typedef struct InterpHooks {
    /* Site rules, asked only while g_interp_sites_live. site_exec: nonzero when it executed the
     * instruction itself. site_result: the value to keep instead of the instruction's own result
     * (the taken flag for a branch, the stored half for SH, the loaded value for a load). */
    int (*site_exec)(CPUState* cpu, uint32_t pc, uint32_t word);
    uint32_t (*site_result)(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t a, uint32_t b,
                            uint32_t value);
    /* Precision shadow (PGXP), told about each executed instruction that it tracks. */
    void (*pgxp_alu)(CPUState* cpu, uint32_t word, uint32_t result, uint32_t a, uint32_t b);
    void (*pgxp_load)(CPUState* cpu, uint32_t word, uint32_t addr, uint32_t value);
    void (*pgxp_store)(CPUState* cpu, uint32_t word, uint32_t addr, uint32_t value);
    void (*pgxp_muldiv)(CPUState* cpu, uint32_t word, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b);
    void (*pgxp_cop2)(CPUState* cpu, uint32_t word, uint32_t value, uint32_t addr);
    /* Mods: a look at each instruction, its immediate rewritten, its effective address moved. */
    void (*mod_instruction)(CPUState* cpu, uint32_t pc, uint32_t word);
    uint32_t (*mod_immediate_patch)(uint32_t pc, uint32_t word);
    uint32_t (*mod_memory_address)(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t addr);
    /* Mods at a function entry the dispatcher reaches: nonzero when they ran it. */
    int (*mod_function_entry)(CPUState* cpu, uint32_t target);
    int (*mod_function_replacement)(CPUState* cpu, uint32_t target);
    /* Text translation: a look at the same function entries, before the mods' hooks; it may
     * rewrite the argument registers. */
    void (*text_function_entry)(CPUState* cpu, uint32_t target);
} InterpHooks;

// What the layers above installed: the hook table, its live flags, the precision shadow's own
// slots and the GPU timing and DMA wait modes. Start-up's; a machine reset keeps them.
struct InterpHookSettings {
    InterpHooks g_interp_hooks = {};
    int g_interp_sites_live = 0;
    int g_interp_pgxp_live = 0;
    int (*g_psx_func_override_hook)(CPUState*, uint32_t) = nullptr;
    int g_dma_cpu_read_wait = 0;
    int g_faithful_gpu_timing = 0;
    InterpHooks s_pgxp_slots = {};  // owned by the precision shadow, kept across table replacements
    // The diagnostics' snapshot of the entry-point table at game entry (they restart its counts).
    void (*g_game_load_hook)(struct DirtyRamPcEntry* table, uint32_t count) = nullptr;
};
// The installed table, for a layer that changes its own slots and installs the copy again.
inline const InterpHooks& interp_hooks() { return g_interp_hook_settings.g_interp_hooks; }
// The mods' function override (null: none); the dispatcher asks it at every function entry.
inline void interp_set_func_override_hook(int (*hook)(CPUState*, uint32_t)) { g_interp_hook_settings.g_psx_func_override_hook = hook; }
inline void interp_set_game_load_hook(void (*hook)(struct DirtyRamPcEntry*, uint32_t)) { g_interp_hook_settings.g_game_load_hook = hook; }

/* Read directly by the interpreter's hot paths; change them only through the setters. */

/* Replaces the whole table (null: empty). Takes effect at the run loop's next control transfer. */
void interp_set_hooks(const InterpHooks* hooks);
void interp_set_sites_live(int live);
/* Sets only the five PGXP slots (null: none); a later interp_set_hooks whose table has no PGXP
 * slot keeps them. Attached only while PGXP is active, so the hook-free loop runs otherwise. */
void interp_set_pgxp_hooks(const InterpHooks* slots);

/* A native function that takes a nested call before anything else is asked (phys target);
 * nonzero when it ran the call. */

/* Modes other subsystems set that the interpreter's fast paths honour: CPU reads wait for DMA,
 * the faithful GPU timing (per-instruction boundaries). */

#ifdef __cplusplus
}
#endif

#endif
