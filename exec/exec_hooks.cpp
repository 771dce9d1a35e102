// The execution spine's outward hook table (see exec_hooks.h). Filled at start-up, not guest
// state, so no machine reset clears it.
#include "exec/exec_hooks.h"

#include "core/state_record.h"

ExecHooks g_exec_hooks = {};

void exec_set_hooks(const ExecHooks* hooks) { g_exec_hooks = hooks ? *hooks : ExecHooks{}; }

const PsxStateRecord* exec_hooks_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("exec_hooks", g_exec_hooks, PSX_STATE_SETTINGS)};
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
