// Least form of the compiled-code module loader's write notices (see the header).
#include "core/leastform_mem_overlay_loader.h"

void (*g_overlay_flush_pending_cycles)(void) = nullptr;
void overlay_loader_note_code_write(void) {}
void overlay_loader_active_write_check(uint32_t, uint32_t) {}
void overlay_loader_resync_validation_after_restore(void) {}
