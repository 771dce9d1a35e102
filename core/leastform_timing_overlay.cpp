// Least form of the shadow comparison's hooks (see leastform_timing_overlay.h).
#include "core/leastform_timing_overlay.h"

void overlay_loader_shadow_escape_fixup(uint64_t) {}
void overlay_loader_shadow_scheduler_escape_fixup(void) {}
int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
