// Least form of the mod runtime host-output scope, as far as the guest clock and its timing models call it.
#pragma once
#include <stdint.h>
#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

int psx_mod_host_output_scope(void);

#ifdef __cplusplus
}
#endif
