// Interrupt controller (see interrupts.h): raising lines and the IP2 rule. Delivery into the
// guest's exception handler, and with it psx_get_in_exception, lives in irq_delivery.
#include "core/interrupts.h"

#include "core/psx_assert.h"

#include "core/trace_hooks.h"
#include "core/dma.h"
#include "core/psx_cycles.h"
#include "core/timers.h"
#include "core/psx_video_timing.h"

uint32_t i_stat = 0;
uint32_t i_mask = 0;
const uint32_t timer_irq[3] = {4, 5, 6};
uint32_t g_psx_in_exception = 0;
static uint32_t* s_cause_ptr = nullptr;

int psx_get_in_exception(void) { return int(g_psx_in_exception); }

void psx_irq_raise(int line, int source) {
    // Lines are fixed by each device's wiring, never by the guest: one outside the controller's
    // eleven would set an I_STAT bit the IP2 rule ignores and the interrupt would be lost.
    PSX_ASSERT(line >= 0 && line < 11, "interrupt line %d raised by source %d does not exist", line, source);
    i_stat |= 1u << (line & 31);
    psx_irq_refresh_cause_ip2();
    device_trace_note(line, source);
}

void psx_irq_refresh_cause_ip2(void) {
    if (!s_cause_ptr) return;
    uint32_t c = *s_cause_ptr;
    *s_cause_ptr = (i_stat & i_mask & 0x7FFu) ? (c | 0x400u) : (c & ~0x400u);
}

void psx_irq_set_cause_ptr(uint32_t* cause) {
    s_cause_ptr = cause;
    psx_irq_refresh_cause_ip2();
}

uint32_t cycles_to_next_event(void) {
    psx_clock_settle_lagging();
    uint32_t best = 0xFFFFFFFFu;
    auto take = [&best](uint32_t v) {
        if (v < best) best = v;
    };
    if (i_mask & 1u) {
        uint32_t since = interrupts_get_cycles_since_vblank();
        take(since >= g_psx_vblank_cycles ? 0 : g_psx_vblank_cycles - since);
    }
    take(timers_cycles_to_irq(i_mask));
    take(dma_cycles_to_irq(i_mask));
    take(psx_clock_devices_cycles_to_irq(i_mask));
    return best;
}

