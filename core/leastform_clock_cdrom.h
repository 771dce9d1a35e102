// Least form of the CD-ROM drive controller, as far as the guest clock and its timing models call it.
#pragma once
#include <stdint.h>
#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void cdrom_advance(uint32_t k);
uint32_t cdrom_cycles_to_irq(uint32_t mask);
int cdrom_load_in_progress(void);

#ifdef __cplusplus
}
#endif
