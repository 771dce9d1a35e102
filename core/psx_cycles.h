// Guest clock: the one source of guest time (CPU cycles, 33,868,800 per second) and the device
// catch-up that brings every device up to it.
// Least form: a plain counter with no batching and no device stepping; the guest-clock work
// replaces it in place.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_CPU_HZ 33868800u

extern uint64_t psx_cycle_count;        // folded guest cycles
extern uint64_t psx_next_service_cycle; // device service deadline; 0 forces a service

uint64_t psx_get_cycle_count(void);
void psx_advance_cycles(uint32_t n);
void psx_devices_service_to_now(void);
void psx_devices_mmio_sync(void);
void psx_cycles_reset_for_boot(void);

#ifdef __cplusplus
}
#endif
