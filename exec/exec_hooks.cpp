// The execution spine's outward hook table (see exec_hooks.h). Filled at start-up, not guest
// state, so no machine reset clears it.
#include "exec/exec_hooks.h"

ExecHooks g_exec_hooks = {};

void exec_set_hooks(const ExecHooks* hooks) { g_exec_hooks = hooks ? *hooks : ExecHooks{}; }
