// Hook points where interrupt delivery, the BIOS thread switch and the scheduler meet subsystems
// above exec: save states and rewind, the mod runtime's function-entry context and the compiled
// code loader's shadow comparison. They fill the table through irq_service_set_hooks at start-up; the defaults do
// nothing, never refuse a switch, and leave the entry context empty.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxModEntryContext {
    uint8_t bytes[32];
} PsxModEntryContext;

// What the save-state requests ask of the check points. The request queue in state/ sets and clears
// the flag as its requests come and go; the queue outlives a machine reset, so the flag does too.
typedef struct IrqServiceRequests {
    int g_psx_savestate_pending;  // a save, a load or a rewind step waits for the next check point
} IrqServiceRequests;
void irq_service_set_savestate_pending(int on);
int irq_service_savestate_pending(void);  // the flag as it stands (tests)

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

// The table as it stands: a caller that changes a few entries copies it, changes them and hands it
// to irq_service_set_hooks.
const IrqServiceHooks* irq_service_hooks_get(void);
// Null restores the defaults; a null entry in *hooks keeps that entry's default.
void irq_service_set_hooks(const IrqServiceHooks* hooks);
// The hooks and the request flag, both kept by a machine reset (their owners sit above the machine).
const struct PsxStateRecord* irq_service_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
