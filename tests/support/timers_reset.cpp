// Reset helper for the timing-device suites (see the header).
#include "tests/support/timers_reset.h"

#include "core/dma.h"
#include "exec/idle_skip.h"
#include "core/interrupt_state.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "core/timers.h"
#include "machine/machine.h"
#include "platform/env_switch.h"

namespace timers_test {

// Drops cached environment switches, resets the machine and its clocks, detaches DMA device ops,
// then initialises the devices and ends with interrupt mask and status at zero.
void reset_machine() {
    psx_env_reset_cache();
    machine_reset();
    psx_cycles_reset_all();
    psx_video_timing_reset_all();
    dma_set_device_ops(nullptr);
    dma_init();
    timers_init();
    interrupts_init();
    psx_idle_skip_reset_all();
    interrupts_set_mask(0);
    interrupts_set_stat(0);
}

void run_cycles(unsigned long long n) {
    while (n) {
        // Steps are capped to fit the 32-bit argument: 0x18000000 cycles are charged as
        // 0x10000000, then 0x08000000.
        uint32_t k = n > 0x10000000ull ? 0x10000000u : (uint32_t)n;
        psx_advance_cycles(k);
        n -= k;
    }
    psx_devices_service_to_now();
}

} // namespace timers_test
