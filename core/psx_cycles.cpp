// Guest clock, least form: charges go straight into the count; nothing is stepped.
#include "core/psx_cycles.h"

uint64_t psx_cycle_count = 0;
uint64_t psx_next_service_cycle = 0;

uint64_t psx_get_cycle_count(void) { return psx_cycle_count; }
void psx_advance_cycles(uint32_t n) { psx_cycle_count += n; }
void psx_devices_service_to_now(void) {}
void psx_devices_mmio_sync(void) {}
void psx_cycles_reset_for_boot(void) {
    psx_cycle_count = 0;
    psx_next_service_cycle = 0;
}
