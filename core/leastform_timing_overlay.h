// Least form of the shadow comparison's hooks that interrupt delivery, the RFE escape check, the
// BIOS thread switch and the scheduler's escape point call: no shadow comparison runs, so there is
// nothing to fix up and a thread switch or escape is never refused.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void overlay_loader_shadow_escape_fixup(uint64_t epoch);
void overlay_loader_shadow_scheduler_escape_fixup(void);
int overlay_loader_shadow_native_thread_switch_bail(void);

#ifdef __cplusplus
}
#endif
