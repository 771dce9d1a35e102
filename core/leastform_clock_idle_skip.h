// Least form of the idle skip, as far as the guest clock and its timing models call it.
#pragma once
#include <stdint.h>
#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Forgets the tracked loop after a state load; `count` is the loaded cycle count.
void psx_idle_skip_resync_after_restore(uint64_t count);

#ifdef __cplusplus
}
#endif
