// Storage and setter of the GTE's hook table (gte_hooks.h).
#include "cop/gte_hooks.h"

GteHooks gte_hooks = {};

void gte_set_hooks(const GteHooks* hooks) { gte_hooks = hooks ? *hooks : GteHooks{}; }
