// Hook points where interrupt delivery, the BIOS thread switch and the scheduler meet subsystems
// above exec: save states and rewind, the mod runtime's function-entry context and the compiled
// code loader's shadow comparison. They fill irq_service_hooks at start-up; the defaults do
// nothing, never refuse a switch, and leave the entry context empty.
#pragma once
#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxModEntryContext {
    uint8_t bytes[32];
} PsxModEntryContext;

extern int g_psx_savestate_pending;  // a save state waits for the next check point

typedef struct IrqServiceHooks {
    void (*savestate_poll)(CPUState* cpu, uint32_t resume_pc);
    void (*rewind_poll)(CPUState* cpu, uint32_t resume_pc);
    void (*mod_entry_save)(PsxModEntryContext* ctx);
    void (*mod_entry_restore)(const PsxModEntryContext* ctx);
    int (*mod_entry_active)(void);
    void (*shadow_escape_fixup)(uint64_t epoch);
    void (*shadow_scheduler_escape_fixup)(void);
    int (*shadow_thread_switch_bail)(void);  // non-zero refuses a native thread switch
} IrqServiceHooks;

extern IrqServiceHooks irq_service_hooks;
// Null restores the defaults; a null entry in *hooks keeps that entry's default.
void irq_service_set_hooks(const IrqServiceHooks* hooks);

#ifdef __cplusplus
}
#endif
