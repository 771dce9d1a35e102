// Defaults of interrupt delivery's hook points (see the header).
// Defaults stand until save states, the mod runtime or the module loader register.
#include "exec/irq_service_hooks.h"
#include "exec/irq_service_internal.h"

#include <cstring>

#include "core/state_record.h"

// Keeps the hook table and the save-state request flag that exec reads in line. The table starts
// as a copy of kDefaults, and irq_service_set_hooks rebuilds it from them before overlaying the
// caller's entries. Every slot therefore holds a function after registration, and a caller can
// invoke one without a null test.
IrqServiceRequests g_irq_service_requests;

namespace {

void no_poll(CPUState*, uint32_t) {}
void empty_context(PsxModEntryContext* ctx) {
    if (ctx) std::memset(ctx, 0, sizeof *ctx);
}
void no_restore(const PsxModEntryContext*) {}
int answer_zero() { return 0; }
void no_fixup(uint64_t) {}
void no_op() {}

// Positional, so the order must follow the fields of IrqServiceHooks. Several fields share a
// signature, and the compiler would accept them swapped.
constexpr IrqServiceHooks kDefaults = {
    no_poll, no_poll, empty_context, no_restore, answer_zero, no_fixup, no_op, answer_zero,
};

}  // namespace

IrqServiceHooks irq_service_hooks = kDefaults;

const IrqServiceHooks* irq_service_hooks_get(void) { return &irq_service_hooks; }

void irq_service_set_hooks(const IrqServiceHooks* hooks) {
    // The table is reset before *hooks is read, so pass a copy: the pointer from
    // irq_service_hooks_get would show only defaults by now.
    irq_service_hooks = kDefaults;
    if (!hooks) return;
#define TAKE(f) \
    if (hooks->f) irq_service_hooks.f = hooks->f
    TAKE(savestate_poll);
    TAKE(rewind_poll);
    TAKE(mod_entry_save);
    TAKE(mod_entry_restore);
    TAKE(mod_entry_active);
    TAKE(shadow_escape_fixup);
    TAKE(shadow_scheduler_escape_fixup);
    TAKE(shadow_thread_switch_bail);
#undef TAKE
}

const PsxStateRecord* irq_service_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("irq_service.hooks", irq_service_hooks, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("irq_service.requests", g_irq_service_requests, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

// The request queue's writer and the flag as it stands.
void irq_service_set_savestate_pending(int on) { g_irq_service_requests.g_psx_savestate_pending = on ? 1 : 0; }
int irq_service_savestate_pending(void) { return g_irq_service_requests.g_psx_savestate_pending; }
