// The clock's own bookkeeping and event queue, shared with the one reader outside the clock that
// runs its sync in line: the polled interrupt status read of the timed load. Main thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "core/psx_cycles.h"
#include "core/psx_clock_queue_internal.h"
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
    // The devices registered with a live flag, and those flags by slot.
    uint32_t gated = 0;
    const int* live[PSX_CLOCK_DEVICES_MAX] = {};
    bool on = true;                // off while a scripted device set is installed
    int check = -1;                // -1: switch not read yet
};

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

// ---- Runs of DMA steps alone ----
// The DMA's hold of the CPU over a linked list takes the walker one cycle at a time, each step a
// catch-up of its own. Where the clock stands as a catch-up left it on its serve at the count and
// no source but the DMA has a kept deadline before some cycle `end`, the steps before `end` may
// run without the catch-up's bookkeeping, and end exactly as the catch-ups would have:
// - each step does what the catch-up's pass does there: the count set to the step's cycle (so a
//   GP0 word's timestamp is its cycle), the device service flag set (so a charge made inside is
//   only added), the devices stepped to that cycle in slot order, the DMA last, and the
//   scheduled events served;
// - the run's first step steps every registered device, as the pass after a serve must (a device
//   may owe work to an event just served that no deadline shows). After it, only the devices
//   that name channel 2 (or any DMA event) in their reach are stepped: a walker step moves that
//   channel alone, so it owes the others nothing, and they lag as after a read below the
//   deadline (a source's step over a stretch without its event is the steps of its cycles; the
//   queue takes the same reach to decide whose deadline a DMA event moves);
// - the core's root counters, frame clock and sample event lag, as the catch-up leaves them while
//   nothing of theirs is due. A kept deadline is never later than the source's next event, and the
//   stepped devices' next events are asked after each step, so the run stops before any event but
//   the walker's; a step that reports a change or forces the deadline ends it at once.
// The run's end leaves the stepped sources' deadlines to be taken again and every source to be
// stepped at the next sync, as after a serve that found an event, and makes the next charge sync.
constexpr int kDmaSlot = PSX_CLOCK_DEVICES_MAX;

// The registered devices, which a run's first step steps with the DMA, and those a channel-2
// event reaches, which its later steps step.
inline uint32_t registered_devices() { return q.present & ((1u << kDmaSlot) - 1u); }
// The gated devices whose live flag is 0 now: they step nothing and have no event.
inline uint32_t dormant_devices() {
    uint32_t out = 0;
    for (uint32_t b = q.gated; b; b &= b - 1)
        if (!*q.live[__builtin_ctz(b)]) out |= b & (0u - b);
    return out;
}
inline uint32_t gpu_channel_reach() { return (q.dma_any | q.dma_by_channel[2]) & q.present & ~dormant_devices(); }

// The first cycle at which any source but the DMA has its kept deadline (kNever: none), or 0 where
// the clock is not as a catch-up left it on its serve at the count.
inline uint64_t dma_alone_until() {
    const uint32_t* const acc = g_cycles_scratch.g_psx_cyc_local_acc;
    if (!q.on || !(q.present & PSX_CLOCK_SOURCE_DMA) || (q.blocked | q.changed | g_cycles_counts.psx_cycle_sample_period) != 0 ||
        q.served_at != s.devices_synced_cycle || s.devices_synced_cycle != g_cycles.psx_cycle_count ||
        g_cycles_scratch.psx_next_service_cycle != q.set_deadline || g_cycles_scratch.g_psx_cyc_batch != 0 || (acc && *acc != 0) ||
        (g_cycles_scratch.g_psx_guest_time_frozen | g_cycles_scratch.psx_in_device_service | g_cycles_scratch.g_ls_replay_active |
         g_cycles_scratch.g_event_step_conservative) != 0 ||
        !g_video_timing.g_psx_vt_sio_marks.seq_word || psx_video_timing_sio_marks_stale())
        return 0;
    uint64_t end = kNever;
    for (uint32_t b = q.present & ~PSX_CLOCK_SOURCE_DMA; b; b &= b - 1) {
        const uint64_t d = q.src[__builtin_ctz(b)].deadline;
        if (d < end) end = d;
    }
    return end;
}

// The run's step of `n` cycles over `devices` (registered_devices() for its first step,
// gpu_channel_reach() for the others, which a caller may take once for its run: neither
// registration nor a live flag changes inside one), `end` lowered to the stepped devices' next
// events after it; `walk` is the DMA's step where nothing but the walk can move. False where the
// step reported a change or forced the deadline: the run must end.
__attribute__((always_inline)) inline bool dma_alone_step(uint32_t n, uint32_t devices, uint64_t* end,
                                                          void (*walk)(uint32_t cycles)) {
    const uint64_t at = g_cycles.psx_cycle_count + n;
    const uint64_t served = q.served_at;
    g_cycles_scratch.g_psx_clock_called_out = 1;
    g_cycles.psx_cycle_count = at;
    g_cycles_scratch.psx_in_device_service = 1;
    for (uint32_t b = devices; b; b &= b - 1) {
        ClockSource& c = q.src[__builtin_ctz(b)];
        const uint64_t lag = at - c.synced;
        c.synced = at;
        if (c.advance && lag) c.advance(uint32_t(lag));
    }
    // The DMA's slot is last in step order.
    ClockSource& dma = q.src[kDmaSlot];
    const uint64_t dma_lag = at - dma.synced;
    dma.synced = at;
    if (dma_lag) walk(uint32_t(dma_lag));
    interrupts_service_scheduled_events();
    g_cycles_scratch.psx_in_device_service = 0;
    s.devices_synced_cycle = at;
    if ((q.changed | (q.served_at ^ served)) != 0 || g_cycles_scratch.psx_next_service_cycle != q.set_deadline) return false;
    q.served_at = at;
    // The kept deadlines stay as they are (the queue's cached minimum of the sources outside its
    // last take relies on them); the run's end marks these sources for a take.
    for (uint32_t b = devices; b; b &= b - 1) {
        const uint32_t d = q.src[__builtin_ctz(b)].cycles_to_event(0xFFFFFFFFu);
        if (d != 0xFFFFFFFFu && at + d < *end) *end = at + d;
    }
    return true;
}

// Ends a run: the stepped sources' deadlines are taken again and every source is stepped at the
// next sync, which the next charge runs.
inline void dma_alone_end() {
    q.changed |= PSX_CLOCK_SOURCE_DMA | registered_devices();
    q.step_next = ~0u;
    q.served_at = kNever;
    g_cycles_scratch.psx_next_service_cycle = g_cycles.psx_cycle_count;
    q.set_deadline = g_cycles_scratch.psx_next_service_cycle;
}

}  // namespace psx_clock
