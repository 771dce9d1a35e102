// The core's trace hook table (see the header).
// Empty until diagnostics register; every wrapper tests its entry first.
#include "core/trace_hooks.h"

#include "core/state_record.h"

CoreTraceHooks core_trace_hooks = {};

void core_trace_set_hooks(const CoreTraceHooks* hooks) { core_trace_hooks = hooks ? *hooks : CoreTraceHooks{}; }

const PsxStateRecord* core_trace_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("trace_hooks", core_trace_hooks, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
