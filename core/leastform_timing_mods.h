// Least form of the mod runtime's function-entry context as interrupt delivery brackets a handler
// with it: no mod runtime, so the 32-byte record stays empty and no entry mechanism is active.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxModEntryContext {
    uint8_t bytes[32];
} PsxModEntryContext;

void mod_runtime_function_entry_context_save(PsxModEntryContext* ctx);
void mod_runtime_function_entry_context_restore(const PsxModEntryContext* ctx);
int psx_mod_function_entry_active(void);

#ifdef __cplusplus
}
#endif
