// The core's trace hook table (see the header).
// Empty until diagnostics register; every wrapper tests its entry first.
#include "core/trace_hooks.h"

CoreTraceHooks core_trace_hooks = {};

void core_trace_set_hooks(const CoreTraceHooks* hooks) { core_trace_hooks = hooks ? *hooks : CoreTraceHooks{}; }
