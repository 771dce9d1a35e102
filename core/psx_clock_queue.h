// The clock's own bookkeeping and event queue, shared with the one reader outside the clock that
// runs its sync in line: the polled interrupt status read of the timed load. Main thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"

namespace psx_clock {

struct ClockState {
    uint64_t devices_synced_cycle = 0;
    uint64_t freeze_start = 0;
    uint64_t freeze_limit = 0;
    void (*freeze_overrun)(void) = nullptr;
    int uncharged_active = 0;
    int uncharged_thawed = 0;
    int cycle_replay_active = 0;
    uint64_t cycle_replay_live = 0;
    uint64_t next_cycle_sample = 0;
    uint64_t next_watchdog = 0;
    uint64_t next_pc_sample = 0;
};
extern ClockState s;

// The event queue: every source keeps the cycle it is stepped to and the absolute cycle of its
// next event. A deadline changes only when the source's state does (its own event, an access to
// it, a host action), so it is taken again only for the sources marked changed, or for all of them
// after any event (one device's event can move another's: a sector makes the CD-ROM DMA ready).
// A read below the service deadline steps only the sources it reads; the others lag, which is
// exact because none of them has an event before the deadline.
constexpr uint64_t kNever = ~0ull;
constexpr int kSourceSlots = PSX_CLOCK_DEVICES_MAX + 4;
constexpr int kSpuSlot = PSX_CLOCK_DEVICES_MAX + 3;
struct ClockSource {
    void (*advance)(uint32_t cycles);
    uint32_t (*cycles_to_event)(uint32_t irq_mask);
    uint64_t synced;
    uint64_t deadline;
};
struct ClockQueue {
    ClockSource src[kSourceSlots] = {};
    uint32_t present = 0;          // slots in use; ascending slot order is the step order
    uint32_t changed = 0;          // sources whose deadline must be taken again
    uint32_t step_next = 0;        // sources the next sync steps whatever it reads
    // Nonzero while a read's sync may not take the busy-wait path: no queue, the check switch on
    // or not read yet, a diagnostics hook installed.
    uint32_t blocked = 1;
    uint64_t next = 0;             // the earliest deadline
    // The earliest deadline of the present sources outside `rest_take`, as the last take that
    // named exactly those left it; 0 while unknown. A DMA step takes the same few sources again
    // and again, so only those are asked and compared.
    uint32_t rest_take = 0;
    uint64_t rest_next = 0;
    uint64_t set_deadline = 0;     // the service deadline this clock last set
    // The cycle at which the last catch-up ended on a serve, while nothing has synced, stepped or
    // changed a source since (kNever otherwise): a catch-up starting there owes no serve first.
    uint64_t served_at = ~0ull;
    // From the registered devices' DMA reach: those any DMA event may move, the channels named,
    // and the devices each channel leads to.
    uint32_t dma_any = 0;
    uint32_t dma_named = 0;
    uint32_t dma_by_channel[32] = {};
    bool on = true;                // off while a scripted device set is installed
    int check = -1;                // -1: switch not read yet
};
extern ClockQueue q;

// A sync that names no source needs only the clock's bookkeeping: nothing changed or owed a step,
// nothing blocks the busy-wait path, no diagnostics due, the deadline the one this clock set and
// the frame clock's card-progress mark at hand and up to date. Unblocked: the caller has found
// nothing blocking and no cycle sample period set (their poll mode bits clear).
__attribute__((always_inline)) inline bool sync_nothing_quiet_unblocked() {
    // The changed and step words as one.
    static_assert(offsetof(ClockQueue, step_next) == offsetof(ClockQueue, changed) + 4);
    uint64_t changed_or_owed;
    memcpy(&changed_or_owed, &q.changed, 8);
    return g_video_timing.g_psx_vt_sio_marks.seq_word && changed_or_owed == 0 &&
           g_cycles_scratch.psx_next_service_cycle == q.set_deadline && !psx_video_timing_sio_marks_stale();
}
__attribute__((always_inline)) inline bool sync_nothing_quiet() {
    return (q.blocked | g_cycles_counts.psx_cycle_sample_period) == 0 && sync_nothing_quiet_unblocked();
}

// The end of a sync that ran no service: the clock's horizon rules on the queue's earliest
// deadline (no sample is pending here).
__attribute__((always_inline)) inline void synced_below_deadline(uint64_t now) {
    s.devices_synced_cycle = now;
    q.served_at = kNever;
    const uint64_t cap = now + PSX_CLOCK_HORIZON_CAP;
    g_cycles_scratch.psx_next_service_cycle = q.next <= now ? now + 1 : (q.next < cap ? q.next : cap);
    q.set_deadline = g_cycles_scratch.psx_next_service_cycle;
}

}  // namespace psx_clock
