// Interrupt controller (see interrupts.h): raising lines and the IP2 rule. Delivery into the
// guest's exception handler, and with it psx_get_in_exception, lives in irq_delivery.
#include "core/interrupts.h"

#include "core/psx_assert.h"

#include "core/trace_hooks.h"
#include "core/dma.h"
#include "core/interrupt_state.h"
#include "core/psx_cycles.h"
#include "core/timers.h"
#include "core/psx_video_timing.h"

InterruptsState g_interrupts;
InterruptsScratch g_interrupts_scratch;
const uint32_t timer_irq[3] = {4, 5, 6};
// The Cause word of the running CPU record: start-up registers it, a machine reset keeps it.
static uint32_t* s_cause_ptr = nullptr;

// The controller's records, then the interrupt state's (one machine entry resets both).
const PsxStateRecord* interrupts_state_records(size_t* count) {
    static const PsxStateRecord kOwn[] = {
        PSX_STATE_RECORD("interrupts", g_interrupts, PSX_STATE_GUEST),
        PSX_STATE_RECORD("interrupts.scratch", g_interrupts_scratch, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("interrupts.cause", s_cause_ptr, PSX_STATE_SETTINGS),
    };
    static const std::vector<PsxStateRecord> all = psx_records_join(kOwn, interrupt_state_records);
    *count = all.size();
    return all.data();
}

int psx_get_in_exception(void) { return int(g_interrupts_scratch.in_exception); }

void psx_irq_raise(int line, int source) {
    // Lines are fixed by each device's wiring, never by the guest: one outside the controller's
    // eleven would set an I_STAT bit the IP2 rule ignores and the interrupt would be lost.
    PSX_ASSERT(line >= 0 && line < 11, "interrupt line %d raised by source %d does not exist", line, source);
    g_interrupts.i_stat |= 1u << (line & 31);
    psx_irq_refresh_cause_ip2();
    device_trace_note(line, source);
}

void psx_irq_refresh_cause_ip2(void) {
    if (!s_cause_ptr) return;
    uint32_t c = *s_cause_ptr;
    *s_cause_ptr = (g_interrupts.i_stat & g_interrupts.i_mask & 0x7FFu) ? (c | 0x400u) : (c & ~0x400u);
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
    if (g_interrupts.i_mask & 1u) {
        uint32_t since = interrupts_get_cycles_since_vblank();
        take(since >= g_video_timing.g_psx_vblank_cycles ? 0 : g_video_timing.g_psx_vblank_cycles - since);
    }
    take(timers_cycles_to_irq(g_interrupts.i_mask));
    take(dma_cycles_to_irq(g_interrupts.i_mask));
    take(psx_clock_devices_cycles_to_irq(g_interrupts.i_mask));
    return best;
}

