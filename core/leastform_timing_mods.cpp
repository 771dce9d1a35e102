// Least form of the mod runtime's function-entry context (see leastform_timing_mods.h).
#include "core/leastform_timing_mods.h"

#include <string.h>

void mod_runtime_function_entry_context_save(PsxModEntryContext* ctx) {
    if (ctx) memset(ctx, 0, sizeof *ctx);
}
void mod_runtime_function_entry_context_restore(const PsxModEntryContext*) {}
int psx_mod_function_entry_active(void) { return 0; }
