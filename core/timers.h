// Root counters: timers 0, 1 and 2 at 0x1F801100..0x1F80112F, raising interrupt lines 4, 5 and 6.
// The guest clock's catch-up advances them in whole chunks and asks how far their next interrupt
// is; the I/O dispatch reads and writes their registers after the devices were caught up.
// Emulation thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxTimer {
    uint16_t counter;
    uint32_t mode;
    uint16_t target;
    uint32_t toggle;
} PsxTimer;

typedef struct TimersState {
    PsxTimer timers[3];
    // Prescaler remainders: timer 0 in dot-clock mode holds elevenths of a CPU cycle (see
    // timers_dot_divider), timer 1 cycles of the current scanline, timer 2 cycles modulo 8.
    uint32_t timer_frac[3];
} TimersState;
const PsxTimer* timers_timer(int i);
// Lines 4, 5, 6 raised (timer_irq of the interrupt controller), for reports.
typedef struct TimersCounts {
    uint64_t irq_fired[3];
} TimersCounts;
// The guest record, the counts, and the display-mode probe the machine assembly installs.
const struct PsxStateRecord* timers_state_records(size_t* count);

void timers_init(void);
uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);
void timers_advance(uint32_t cycles);
uint32_t timers_cycles_to_irq(uint32_t mask);
// Dot divider of the GPU's horizontal resolution (GPUSTAT bits 16-18): 10, 8, 7, 5 or 4 for
// 256, 320, 368, 512 or 640 pixels. Timer 0's dot clock is CPU cycles x 11 / (7 x divider).
uint32_t timers_dot_divider(void);
// Where the divider's resolution bits come from: machine_init registers the GPU's CRTC read
// (hres1 = GPUSTAT bits 17-18, hres2 = bit 16). Unregistered, the display stays 320 wide.
typedef void (*TimersDisplayModeProbe)(uint32_t* hres1, uint32_t* hres2);
void timers_set_display_mode_probe(TimersDisplayModeProbe probe);
void timers_get_debug(int index, uint16_t* counter, uint16_t* target, uint32_t* mode, uint64_t* fired);
void timers_get_snapshot(uint16_t counters[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                         uint32_t remainders[3]);
void timers_set_snapshot(const uint16_t counters[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t toggles[3], const uint32_t remainders[3]);
// Whether a counter's mode and toggle are ones the counters can hold (mode bits 0-12, toggle 0 or
// 1): the state loader refuses others, and timers_set_snapshot asserts it.
int timers_snapshot_sound(uint32_t mode, uint32_t toggle);
// Per-frame stepping entry kept for completeness; nothing in the runtime calls it.
void timers_tick(uint32_t cycles);

#ifdef __cplusplus
}
#endif
