// Guest clock and device catch-up. Charges are an addition and a compare against the service
// deadline; reaching it steps every device in chunks that end at the nearest device event, so no
// event is passed unseen. The deadlines live in one queue and are taken again only when a source
// changes; an I/O read below the deadline steps just the sources it reads (a GP0 word and the
// wait-loop run's sync likewise), other writes bring every device up to now. Render passes,
// host-initiated guest calls and lockstep replays open windows.
#include "core/psx_cycles.h"
#include "core/psx_clock_due.h"
#include "core/psx_clock_queue.h"

#include "core/dma.h"
#include "core/dma_internal.h"
#include "core/memory_hooks.h"
#include "core/timers.h"
#include "core/psx_video_timing.h"
#include "core/psx_cycle_scale.h"
#include "core/psx_assert.h"
#include "platform/env_switch.h"

#include <stdio.h>

CyclesState g_cycles;
CyclesScratch g_cycles_scratch;
CyclesCounts g_cycles_counts;

namespace psx_clock {
ClockState s;
ClockQueue q;
}  // namespace psx_clock
using namespace psx_clock;

namespace {

// What the machine assembly registered: a machine reset keeps it.
struct ClockSettings {
    PsxClockDevice devices[PSX_CLOCK_DEVICES_MAX] = {};
    int device_count = 0;
    PsxCyclesHooks hooks = {};
};
ClockSettings s_cfg;

uint32_t dma_source_cycles(uint32_t) { return dma_cycles_to_internal_event(); }
uint32_t vblank_source_cycles(uint32_t) { return interrupts_cycles_to_vblank(); }
uint32_t spu_source_cycles(uint32_t) { return psx_spu_sample_event_cycles_to_next(); }
void spu_source_step(uint32_t) { psx_spu_sample_event_service(); }

void update_blocked() {
    q.blocked = (!q.on || q.check != 0 || s_cfg.hooks.watchdog_check || s_cfg.hooks.pc_sample) ? 1u : 0u;
    memory_poll_mode_note(PSX_POLL_MODE_CLOCK_BLOCKED, q.blocked != 0);
}

inline int lowest_slot(uint32_t bits) { return __builtin_ctz(bits); }

void queue_build() {
    const ClockSource core[4] = {{dma_advance, dma_source_cycles, 0, 0},
                                 {timers_advance, timers_cycles_to_irq, 0, 0},
                                 {interrupts_advance_cycles, vblank_source_cycles, 0, 0},
                                 {spu_source_step, spu_source_cycles, 0, 0}};
    q.present = 0;
    q.dma_any = q.dma_named = 0;
    q.gated = 0;
    for (uint32_t& d : q.dma_by_channel) d = 0;
    for (int i = 0; i < s_cfg.device_count; ++i) {
        q.live[i] = s_cfg.devices[i].live;
        if (q.live[i]) q.gated |= 1u << i;
        const uint32_t reach = s_cfg.devices[i].dma_reach;
        if (!(reach & PSX_CLOCK_DMA_REACH)) q.dma_any |= 1u << i;
        q.dma_named |= reach & ~PSX_CLOCK_DMA_REACH;
        for (uint32_t b = reach & ~PSX_CLOCK_DMA_REACH; b; b &= b - 1) q.dma_by_channel[lowest_slot(b)] |= 1u << i;
    }
    for (int i = 0; i < s_cfg.device_count; ++i) {
        q.src[i] = {s_cfg.devices[i].advance, s_cfg.devices[i].cycles_to_event, g_cycles.psx_cycle_count, kNever};
        q.present |= 1u << i;
    }
    for (int i = 0; i < 4; ++i) {
        int slot = PSX_CLOCK_DEVICES_MAX + i;
        q.src[slot] = core[i];
        q.src[slot].synced = g_cycles.psx_cycle_count;
        q.src[slot].deadline = kNever;
        q.present |= 1u << slot;
    }
    q.changed = ~0u;  // every deadline is taken at the first sync
    q.step_next = 0;
    q.next = kNever;
    q.rest_take = 0;
    q.served_at = kNever;
}

// An expensive check (it asks every source afresh at each catch-up): always on where the build runs
// those; elsewhere PSX_CLOCK_QUEUE_CHECK=1 turns it on, so the shipped build can check a run that
// misbehaves.
bool queue_checking() {
    if (q.check < 0) {
        // The switch is read in every build, so a build that checks anyway still knows its name.
        const bool asked = psx_env_first_is_1("PSX_CLOCK_QUEUE_CHECK");
        q.check = (asked || PSX_EXPENSIVE_CHECKS) ? 1 : 0;
        update_blocked();
    }
    return q.check != 0;
}

// The source's next event from its own state: it stands at its synced cycle, and sees the clock
// there, as it did at the end of its last step (the SPU sample event keeps no state).
__attribute__((always_inline)) inline uint64_t fresh_deadline(int slot) {
    ClockSource& c = q.src[slot];
    if (slot == kSpuSlot) c.synced = g_cycles.psx_cycle_count;
    const uint64_t now = g_cycles.psx_cycle_count;
    g_cycles.psx_cycle_count = c.synced;
    uint32_t d = c.cycles_to_event(0xFFFFFFFFu);
    g_cycles.psx_cycle_count = now;
    return d == 0xFFFFFFFFu ? kNever : c.synced + d;
}

void check_source(int slot) {
    const uint64_t fresh = fresh_deadline(slot);
    PSX_ASSERT(fresh >= q.src[slot].deadline,
              "clock queue check: source %d keeps deadline %llu but its next event is at %llu (now %llu); "
              "a state change was not reported",
              slot, (unsigned long long)q.src[slot].deadline, (unsigned long long)fresh,
              (unsigned long long)g_cycles.psx_cycle_count);
}

void check_all() {
    for (uint32_t b = q.present; b; b &= b - 1) check_source(lowest_slot(b));
}

// Takes the deadlines of `take` again and the earliest of all. Only a take writes a deadline, so
// the others' earliest is still the one the last take of the same set found.
void queue_take(uint32_t take) {
    take &= q.present;
    if (take != 0 && take == q.rest_take) {
        uint64_t n = q.rest_next;
        for (uint32_t b = take; b; b &= b - 1) {
            int slot = lowest_slot(b);
            ClockSource& c = q.src[slot];
            c.deadline = fresh_deadline(slot);
            if (c.deadline < n) n = c.deadline;
        }
        q.next = n;
        return;
    }
    uint64_t n = kNever, rest = kNever;
    for (uint32_t b = q.present; b; b &= b - 1) {
        int slot = lowest_slot(b);
        ClockSource& c = q.src[slot];
        if (take & (1u << slot)) c.deadline = fresh_deadline(slot);
        else if (c.deadline < rest) rest = c.deadline;
        if (c.deadline < n) n = c.deadline;
    }
    q.next = n;
    q.rest_take = take;
    q.rest_next = rest;
}

// The registered devices a DMA event can have moved: those that name no channels and those
// reached through a channel that had a transfer in flight or ended.
uint32_t dma_reached_devices() {
    uint32_t reached = q.dma_any;
    if (q.dma_named)
        for (uint32_t b = dma_channels_reached(q.dma_named); b; b &= b - 1) reached |= q.dma_by_channel[lowest_slot(b)];
    return reached;
}

// After a serve: the changed sources and those whose event came take their deadlines again. A
// root counter's or the sample event's own event moves nothing else. A DMA event reaches only the
// devices above the core whose channels had a transfer in flight (a DMA end lets the drive
// present), never the core's counters, frame clock or sample event, so those keep theirs. Any
// other event may move every source (a sector makes the CD-ROM DMA ready, and the VBlank edge
// runs the host frame), so all take theirs again.
void queue_refresh() {
    uint32_t take = q.changed;
    q.changed = 0;
    if (q.next <= g_cycles.psx_cycle_count) {
        // Where none of the others is due, only the last take's sources can be.
        const uint32_t may_be_due = q.rest_take != 0 && q.rest_next > g_cycles.psx_cycle_count ? q.rest_take : q.present;
        uint32_t due = 0;
        for (uint32_t b = may_be_due; b; b &= b - 1) {
            int slot = lowest_slot(b);
            if (q.src[slot].deadline <= g_cycles.psx_cycle_count) due |= 1u << slot;
        }
        take |= due;
        if (due & PSX_CLOCK_SOURCE_DMA) take |= dma_reached_devices();
        if (due & ~(PSX_CLOCK_SOURCE_TIMERS | PSX_CLOCK_SOURCE_SPU_SAMPLE | PSX_CLOCK_SOURCE_DMA)) take = ~0u;
        // After an event a device may have work for its next step that no deadline shows
        // (a drive presenting held data once a DMA ended); the next sync steps them all.
        q.step_next = ~0u;
    }
    if (queue_checking()) {
        for (uint32_t b = q.present & ~take; b; b &= b - 1) check_source(lowest_slot(b));
    }
    if (take) queue_take(take);
}

// Steps one source that stands below the count up to it.
__attribute__((always_inline)) inline void source_bring_up(ClockSource& c) {
    if (c.synced >= g_cycles.psx_cycle_count) return;
    uint64_t lag = g_cycles.psx_cycle_count - c.synced;
    c.synced = g_cycles.psx_cycle_count;
    if (!c.advance) return;
    g_cycles_scratch.g_psx_clock_called_out = 1;
    while (lag > 0xFFFFFFFFu) {
        c.advance(0xFFFFFFFFu);
        lag -= 0xFFFFFFFFu;
    }
    c.advance((uint32_t)lag);
}

// Steps the sources in `mask` that stand below the count up to it, in step order.
void queue_bring_up(uint32_t mask) {
    for (uint32_t b = mask & q.present & ~PSX_CLOCK_SOURCE_SPU_SAMPLE; b; b &= b - 1)
        source_bring_up(q.src[lowest_slot(b)]);
}

// The core's own sources whose step only moves them toward their own event and touches no other
// source: the root counters, the frame clock and the sample event. A catch-up steps one of them
// only where its event is due (or a change was reported), and all of them where the frame clock's
// is, since the host frame at the edge sees every source; elsewhere they lag, exactly as after a
// read that does not name them. These are the ones with nothing due at `at`.
constexpr uint32_t kLazySources = PSX_CLOCK_SOURCE_TIMERS | PSX_CLOCK_SOURCE_VBLANK | PSX_CLOCK_SOURCE_SPU_SAMPLE;
__attribute__((always_inline)) inline uint32_t lazy_idle(uint64_t at) {
    auto idle_bit = [&](uint32_t bit) { return q.src[lowest_slot(bit)].deadline > at ? bit : 0u; };
    const uint32_t idle = q.present & kLazySources & ~q.changed &
                          (idle_bit(PSX_CLOCK_SOURCE_TIMERS) | idle_bit(PSX_CLOCK_SOURCE_VBLANK) |
                           idle_bit(PSX_CLOCK_SOURCE_SPU_SAMPLE));
    return (idle & PSX_CLOCK_SOURCE_VBLANK) || !(q.present & PSX_CLOCK_SOURCE_VBLANK) ? idle : 0u;
}

// A lag too long for one step (a source left behind by more than 2^32 cycles).
__attribute__((noinline, cold)) void source_bring_up_long(ClockSource& c) { source_bring_up(c); }

// Every source with something due, in the order the bus would see them settle; the count is
// already at the end of the step, so a device reading the clock sees it. A source that lagged is
// stepped over its lag.
void real_step(uint32_t k) {
    if (q.present == 0) queue_build();
    for (uint32_t b = q.present & ~lazy_idle(g_cycles.psx_cycle_count); b; b &= b - 1) {
        ClockSource& c = q.src[lowest_slot(b)];
        const uint64_t lag = g_cycles.psx_cycle_count - c.synced;
        if (lag > 0xFFFFFFFFu) {
            source_bring_up_long(c);
            continue;
        }
        c.synced = g_cycles.psx_cycle_count;
        if (c.advance) c.advance(lag == k ? k : (uint32_t)lag);
    }
}

void real_serve() {
    interrupts_service_scheduled_events();
    queue_refresh();
}

uint32_t umin(uint32_t a, uint32_t b) { return a < b ? a : b; }

uint32_t real_horizon() {
    if (q.on) {
        uint64_t n = q.next;
        if (n == kNever) return 0xFFFFFFFFu;
        return n <= g_cycles.psx_cycle_count ? 0 : (n - g_cycles.psx_cycle_count >= 0xFFFFFFFFu ? 0xFFFFFFFEu : (uint32_t)(n - g_cycles.psx_cycle_count));
    }
    uint32_t h = interrupts_cycles_to_vblank();
    h = umin(h, timers_cycles_to_irq(0xFFFFFFFFu));
    for (int i = 0; i < s_cfg.device_count; ++i) h = umin(h, s_cfg.devices[i].cycles_to_event(0xFFFFFFFFu));
    h = umin(h, dma_cycles_to_internal_event());
    h = umin(h, psx_spu_sample_event_cycles_to_next());
    return h;
}

const PsxClockDeviceOps k_real_ops = {real_step, real_serve, real_horizon, interrupts_cycles_to_vblank};
PsxClockDeviceOps s_ops = k_real_ops;

void step_pass(uint32_t k) {
    g_cycles_scratch.g_psx_clock_called_out = 1;
    g_cycles.psx_cycle_count += k;
    s_ops.step(k);
}

// Horizon with the clock's rules: an event due now still moves one cycle, nothing is further than
// the cap, and a pending sample is never overshot.
uint32_t clock_horizon() {
    uint32_t h = s_ops.horizon();
    if (h == 0) h = 1;
    if (h > PSX_CLOCK_HORIZON_CAP) h = PSX_CLOCK_HORIZON_CAP;
    if (g_cycles_counts.psx_cycle_sample_period != 0 && g_cycles.psx_cycle_count < s.next_cycle_sample) {
        uint64_t dist = s.next_cycle_sample - g_cycles.psx_cycle_count;
        if (dist < h) h = (uint32_t)dist;
    }
    return h;
}

void frozen_deadline_rule() {
    g_cycles_scratch.psx_next_service_cycle = g_cycles.psx_cycle_count + PSX_CLOCK_HORIZON_CAP;
    if (s.freeze_limit == 0 || g_cycles.psx_cycle_count - s.freeze_start <= s.freeze_limit) return;
    if (s.uncharged_active) {
        // The call ran too long to be discounted: time goes live again and the overrun stays.
        psx_cycles_set_time_frozen(0);
        s.freeze_limit = 0;
        s.uncharged_thawed = 1;
        g_cycles_scratch.psx_next_service_cycle = 0;
    } else if (s.freeze_overrun) {
        g_cycles_scratch.g_psx_clock_called_out = 1;
        void (*cb)(void) = s.freeze_overrun;
        s.freeze_overrun = nullptr;
        cb();
    }
}

// `whole`: every source ends at the target, as a device access needs; otherwise the lazy sources
// with nothing due stay behind.
void catch_up(bool whole) {
    g_cycles_scratch.g_psx_clock_called_out = 1;
    uint64_t target = g_cycles.psx_cycle_count;
    if (g_cycles_counts.g_plp_cycle_diag) ++g_cycles_counts.g_plp_svc_calls;
    g_cycles_scratch.psx_in_device_service = 1;
    if (q.on && g_cycles_scratch.psx_next_service_cycle != q.set_deadline) q.changed = ~0u; // forced by a device
    if (s.devices_synced_cycle < target) q.step_next = 0;  // this catch-up steps every source
    if (s.devices_synced_cycle < target) {
        g_cycles.psx_cycle_count = s.devices_synced_cycle;
        // The last catch-up ended on a serve at this very point and nothing touched a source
        // since (the DMA's hold over a linked list comes back here node after node): its last
        // pass left every source with something due standing here, and serving again would
        // find what that serve found, nothing.
        if (!(q.on && q.served_at == s.devices_synced_cycle && q.changed == 0 && q.next > s.devices_synced_cycle)) {
            if (q.on) queue_bring_up(~lazy_idle(s.devices_synced_cycle));
            s_ops.serve_events();
        }
        while (g_cycles.psx_cycle_count < target) {
            uint32_t rem = (uint32_t)(target - g_cycles.psx_cycle_count);
            if (rem == 0) rem = 1;
            uint32_t d = s_ops.horizon();
            if (d == 0) d = 1;
            if (rem < d) {
                step_pass(rem);
            } else if (d == 1) {
                step_pass(1);
            } else {
                // The event cycle is always stepped on its own.
                step_pass(d - 1);
                step_pass(1);
            }
            s_ops.serve_events();
        }
        if (whole && q.on) queue_bring_up(~0u);
        s.devices_synced_cycle = target;
        q.served_at = whole ? kNever : target;
    } else if (q.on) {
        queue_bring_up(~0u);
        queue_refresh();
        q.served_at = kNever;
    }
    if (g_cycles_counts.psx_cycle_sample_period != 0 && g_cycles_counts.psx_cycle_sample_hook) {
        uint64_t period = g_cycles_counts.psx_cycle_sample_period;
        if (s.next_cycle_sample == 0 || target + period < s.next_cycle_sample) {
            s.next_cycle_sample = target + period;
        } else if (target >= s.next_cycle_sample) {
            uint64_t due = s.next_cycle_sample;
            uint64_t k = (target - due) / period + 1;
            s.next_cycle_sample = due + k * period;
            q.served_at = kNever;
            g_cycles_counts.psx_cycle_sample_hook(target, k > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)k, due);
        }
    }
    uint32_t h = clock_horizon();
    g_cycles_scratch.psx_in_device_service = 0;
    g_cycles_scratch.psx_next_service_cycle = g_cycles.psx_cycle_count + h;
    q.set_deadline = g_cycles_scratch.psx_next_service_cycle;
    if (target >= s.next_watchdog) {
        s.next_watchdog = target + 0x10000u;
        if (s_cfg.hooks.watchdog_check) {
            q.served_at = kNever;
            s_cfg.hooks.watchdog_check();
        }
    }
    if (target >= s.next_pc_sample) {
        s.next_pc_sample = target + 0x100000u;
        if (s_cfg.hooks.pc_sample) {
            q.served_at = kNever;
            s_cfg.hooks.pc_sample();
        }
    }    // A channel that owns the bus keeps the CPU from its next instruction.
    if (dma_bus_maybe_owned()) dma_bus_hold(whole);
}

// A charge reached the service deadline, but no kept deadline has come (it was the cap) and
// nothing changed: the sources may go on lagging, exactly as after a read below the deadline,
// and only the deadline moves on. The conditions are those of a read's sync below the deadline.
bool nothing_due(uint64_t now) {
    if (!q.on || (q.changed | q.step_next) != 0 || now >= q.next || g_cycles_scratch.psx_next_service_cycle != q.set_deadline ||
        g_cycles_counts.psx_cycle_sample_period != 0 || (s_cfg.hooks.watchdog_check && now >= s.next_watchdog) ||
        (s_cfg.hooks.pc_sample && now >= s.next_pc_sample) || psx_video_timing_sio_marks_stale())
        return false;
    if (queue_checking()) check_all();
    return true;
}

// The service a charge at the deadline owes: the whole catch-up, unless nothing is due.
void serve_deadline() {
    if (nothing_due(g_cycles.psx_cycle_count)) {
        synced_below_deadline(g_cycles.psx_cycle_count);
        return;
    }
    catch_up(false);
}

void add_and_maybe_service(uint64_t n) {
    g_cycles.psx_cycle_count += n;
    if (!g_cycles_scratch.psx_in_device_service && g_cycles.psx_cycle_count >= g_cycles_scratch.psx_next_service_cycle) {
        if (g_cycles_scratch.g_psx_guest_time_frozen) frozen_deadline_rule();
        else serve_deadline();
    }
}

void save_state(PsxCycleFreezeState* st) {
    st->cycle_count = g_cycles.psx_cycle_count;
    st->next_service = g_cycles_scratch.psx_next_service_cycle;
    st->batch = g_cycles_scratch.g_psx_cyc_batch;
    st->batch_limit = g_cycles_scratch.g_psx_cyc_batch_limit;
    st->local_acc = g_cycles_scratch.g_psx_cyc_local_acc;
    st->local_acc_value = g_cycles_scratch.g_psx_cyc_local_acc ? *g_cycles_scratch.g_psx_cyc_local_acc : 0;
    st->in_service = (uint32_t)g_cycles_scratch.psx_in_device_service;
    st->bb_defer = g_cycles_scratch.g_psx_cyc_bb_defer;
    PsxGuestCycleScaleRecord r;
    psx_guest_cycle_scale_snapshot(&r);
    st->gcs_frac = r.frac;
    st->gcs_mod_gate_open = r.mod_gate_open;
    st->gcs_ram_gates_open = r.ram_gates_open;
}

void open_window(PsxCycleFreezeState* st, uint64_t limit) {
    save_state(st);
    q.served_at = kNever;
    s.freeze_start = g_cycles.psx_cycle_count;
    g_cycles_scratch.psx_next_service_cycle = g_cycles.psx_cycle_count + PSX_CLOCK_HORIZON_CAP;
    g_cycles_scratch.g_psx_cyc_batch = 0;
    g_cycles_scratch.g_psx_cyc_batch_limit = 0;
    g_cycles_scratch.psx_in_device_service = 0;
    g_cycles_scratch.g_psx_cyc_local_acc = nullptr;
    s.freeze_limit = limit;
    psx_cycles_set_time_frozen(1);
}

void restore_pending(const PsxCycleFreezeState* st) {
    q.served_at = kNever;
    g_cycles_scratch.g_psx_cyc_batch = st->batch;
    g_cycles_scratch.g_psx_cyc_batch_limit = st->batch_limit;
    g_cycles_scratch.g_psx_cyc_local_acc = st->local_acc;
    if (g_cycles_scratch.g_psx_cyc_local_acc) *g_cycles_scratch.g_psx_cyc_local_acc = st->local_acc_value;
    g_cycles_scratch.psx_in_device_service = (int)st->in_service;
    g_cycles_scratch.g_psx_cyc_bb_defer = st->bb_defer;
}

} // namespace

uint64_t psx_get_cycle_count(void) {
    uint64_t c = g_cycles.psx_cycle_count + g_cycles_scratch.g_psx_cyc_batch;
    if (g_cycles_scratch.g_psx_cyc_local_acc) c += *g_cycles_scratch.g_psx_cyc_local_acc;
    return c;
}

void psx_advance_cycles(uint32_t n) {
    if (g_cycles_scratch.g_psx_cyc_batch != 0) {
        uint32_t b = g_cycles_scratch.g_psx_cyc_batch;
        g_cycles_scratch.g_psx_cyc_batch = 0;
        g_cycles_scratch.g_psx_cyc_batch_limit = 0;
        if ((uint32_t)(n + b) < n) {
            add_and_maybe_service(b); // split so no cycle is lost to the 32-bit sum
        } else {
            n += b;
        }
    }
    if (n == 0) return;
    if (g_cycles_scratch.g_ls_replay_active || g_cycles_scratch.g_event_step_conservative) {
        psx_advance_cycles_slow(n);
        return;
    }
    add_and_maybe_service(n);
}

void psx_advance_cycles_slow(uint32_t n) {
    if (g_cycles_scratch.g_ls_replay_active) {
        // Replays never step devices; outside a replay window their charges are dropped.
        if (s.cycle_replay_active) g_cycles.psx_cycle_count += n;
        return;
    }
    if (n == 0) return;
    if (g_cycles_scratch.g_psx_guest_time_frozen) {
        g_cycles.psx_cycle_count += n;
        if (g_cycles.psx_cycle_count >= g_cycles_scratch.psx_next_service_cycle) frozen_deadline_rule();
        return;
    }
    if (g_cycles_scratch.g_event_step_conservative) {
        g_cycles_scratch.g_psx_clock_called_out = 1;
        s_ops.serve_events();
        while (g_cycles_scratch.g_event_step_conservative && n != 1) {
            step_pass(1);
            s_ops.serve_events();
            --n;
        }
        for (;;) {
            uint32_t v = s_ops.cycles_to_vblank();
            if (v != 0 && v < n) {
                step_pass(v);
                s_ops.serve_events();
                n -= v;
                continue;
            }
            step_pass(n);
            s_ops.serve_events();
            g_cycles_scratch.psx_next_service_cycle = 0;
            s.devices_synced_cycle = g_cycles.psx_cycle_count;
            q.served_at = kNever;
            return;
        }
    }
    g_cycles.psx_cycle_count += n;
    if (!g_cycles_scratch.psx_in_device_service && g_cycles.psx_cycle_count >= g_cycles_scratch.psx_next_service_cycle) serve_deadline();
}

namespace {
void service_now(bool whole) {
    if (g_cycles_scratch.psx_in_device_service) return;
    if (g_cycles_scratch.g_psx_guest_time_frozen) {
        frozen_deadline_rule();
        return;
    }
    catch_up(whole);
}
}  // namespace

void psx_devices_service_to_now(void) { service_now(true); }
void psx_devices_service_due(void) { service_now(false); }

void psx_cycles_settle(void) {
    if (g_cycles_scratch.g_psx_cyc_local_acc && *g_cycles_scratch.g_psx_cyc_local_acc != 0) {
        uint32_t* acc = g_cycles_scratch.g_psx_cyc_local_acc;
        uint32_t a = *acc;
        *acc = 0;
        g_cycles_scratch.g_psx_cyc_local_acc = nullptr;
        uint32_t b = g_cycles_scratch.g_psx_cyc_batch;
        g_cycles_scratch.g_psx_cyc_batch = 0;
        g_cycles_scratch.g_psx_cyc_batch_limit = 0;
        if ((uint32_t)(a + b) < a) {
            psx_advance_cycles(b);
            psx_advance_cycles(a);
        } else {
            psx_advance_cycles(a + b);
        }
        g_cycles_scratch.g_psx_cyc_local_acc = acc;
    }
    if (g_cycles_scratch.g_psx_cyc_batch != 0) psx_advance_cycles(0);
}

void psx_devices_mmio_sync(void) {
    psx_cycles_settle();
    if (g_cycles_scratch.g_psx_guest_time_frozen) {
        g_cycles_scratch.psx_next_service_cycle = g_cycles.psx_cycle_count + PSX_CLOCK_HORIZON_CAP;
        frozen_deadline_rule();
    } else if (s.devices_synced_cycle != g_cycles.psx_cycle_count) {
        if (!g_cycles_scratch.psx_in_device_service) catch_up(true);
    } else {
        if (q.on) {
            if (g_cycles_scratch.psx_next_service_cycle != q.set_deadline) q.changed = ~0u;
            queue_bring_up(~0u);
            queue_refresh();
        }
        g_cycles_scratch.psx_next_service_cycle = g_cycles.psx_cycle_count + clock_horizon();
        q.set_deadline = g_cycles_scratch.psx_next_service_cycle;
    }
    q.served_at = kNever;
}


namespace {
// A sync below the deadline with the charges settled: `sources` and those owed a step stand at
// now, the others lag. False where the queue cannot vouch for the lag (`whole`: the caller's
// settle ran a service that left a whole-sync mode on): the caller's catch-up runs instead.
__attribute__((always_inline)) inline bool sync_below_deadline_settled(uint32_t sources, bool whole) {
    const uint64_t now = g_cycles.psx_cycle_count;
    // The whole sync after a settle's service that changed the modes, a deadline reached or
    // forced by a device, the frame clock's card-progress mark out of date, a diagnostics hook due.
    if (whole || now >= g_cycles_scratch.psx_next_service_cycle || g_cycles_scratch.psx_next_service_cycle != q.set_deadline ||
        g_cycles_counts.psx_cycle_sample_period != 0 || (s_cfg.hooks.watchdog_check && now >= s.next_watchdog) ||
        (s_cfg.hooks.pc_sample && now >= s.next_pc_sample) || psx_video_timing_sio_marks_stale()) {
        return false;
    }
    if (q.changed) {
        // A changed source whose event is already due goes through the whole catch-up, which
        // steps every device to it in order.
        queue_take(q.changed);
        q.changed = 0;
        if (q.next <= now) return false;
    }
    if (queue_checking()) check_all();
    const uint32_t stepped_for_change = q.step_next;
    q.step_next = 0;
    // Most reads name one source and nothing else is owed a step.
    const uint32_t up = (sources | stepped_for_change) & q.present & ~PSX_CLOCK_SOURCE_SPU_SAMPLE;
    if (up && !(up & (up - 1))) source_bring_up(q.src[lowest_slot(up)]);
    else queue_bring_up(up);
    if (stepped_for_change) queue_take(stepped_for_change);  // what the step set in motion
    synced_below_deadline(now);
    return true;
}

__attribute__((noinline)) void sync_sources_full(uint32_t sources) {
    g_cycles_scratch.g_psx_clock_called_out = 1;
    // Everything that needs the whole catch-up: time frozen or replayed, a service running (the
    // whole sync settles the charges first, as this one does below).
    const auto whole_sync_modes = [] {
        return (g_cycles_scratch.g_psx_guest_time_frozen | g_cycles_scratch.psx_in_device_service | g_cycles_scratch.g_ls_replay_active | g_cycles_scratch.g_event_step_conservative) != 0;
    };
    if (sources == PSX_CLOCK_ALL_SOURCES || !q.on || whole_sync_modes()) {
        psx_devices_mmio_sync();
        return;
    }
    // The settle, with the common case (a batch and no local accumulator) in line. Only a
    // service it runs can change the modes tested above.
    bool serviced = false;
    if (g_cycles_scratch.g_psx_cyc_local_acc && *g_cycles_scratch.g_psx_cyc_local_acc != 0) {
        psx_cycles_settle();
        serviced = true;
    } else if (g_cycles_scratch.g_psx_cyc_batch != 0) {
        g_cycles.psx_cycle_count += g_cycles_scratch.g_psx_cyc_batch;
        g_cycles_scratch.g_psx_cyc_batch = 0;
        g_cycles_scratch.g_psx_cyc_batch_limit = 0;
        if (g_cycles.psx_cycle_count >= g_cycles_scratch.psx_next_service_cycle) {
            psx_devices_service_to_now();
            serviced = true;
        }
    }
    if (!sync_below_deadline_settled(sources, serviced && whole_sync_modes())) psx_devices_mmio_sync();
}
}  // namespace

void psx_devices_mmio_sync_due(void) {
    psx_cycles_settle();
    if (g_cycles_scratch.g_psx_guest_time_frozen || g_cycles_scratch.psx_in_device_service ||
        s.devices_synced_cycle == g_cycles.psx_cycle_count) {
        psx_devices_mmio_sync();
        return;
    }
    // Below the deadline the registered devices and the DMA come up alone, as for a read of them;
    // the queue check (or a hook) and an owned bus keep the catch-up, which holds the CPU for it.
    if (q.on && (q.blocked | g_cycles_scratch.g_ls_replay_active | g_cycles_scratch.g_event_step_conservative) == 0 &&
        !dma_bus_maybe_owned() && sync_below_deadline_settled(registered_devices() | PSX_CLOCK_SOURCE_DMA, false))
        return;
    catch_up(false);
    q.served_at = kNever;  // as after the whole sync: the next catch-up serves first
}

namespace {
// The queue's part of the busy-wait read's case: nothing changed or owed a step, no diagnostics
// due, the deadline the one this clock set, at most one source named.
__attribute__((always_inline)) inline bool queue_quiet(uint32_t sources, uint32_t up) {
    return (q.changed | q.step_next | q.blocked | g_cycles_counts.psx_cycle_sample_period) == 0 &&
           sources != PSX_CLOCK_ALL_SOURCES && g_cycles_scratch.psx_next_service_cycle == q.set_deadline &&
           !(up & (up - 1)) && !psx_video_timing_sio_marks_stale();
}

// The busy-wait read's sync at `now`, below the deadline: the one named source (or none) steps.
__attribute__((always_inline)) inline void sync_quiet(uint32_t up, uint64_t now) {
    if (up) {
        ClockSource& c = q.src[lowest_slot(up)];
        if (c.synced < now) {
            const uint64_t lag = now - c.synced;
            if (lag > 0xFFFFFFFFu) {
                source_bring_up_long(c);
            } else {
                c.synced = now;
                if (c.advance) {
                    g_cycles_scratch.g_psx_clock_called_out = 1;
                    c.advance(uint32_t(lag));
                }
            }
        }
    }
    synced_below_deadline(now);
}
}  // namespace

// The busy-wait read's case, with what the whole routine would do there and no more: one source
// (or none) to step, the settled count below the deadline this clock set, nothing changed or owed
// a step, no diagnostics due.
void psx_clock_sync_sources(uint32_t sources) {
    const uint32_t b = g_cycles_scratch.g_psx_cyc_batch;
    const uint64_t now = g_cycles.psx_cycle_count + b;
    const uint32_t up = sources & q.present & ~PSX_CLOCK_SOURCE_SPU_SAMPLE;
    const uint32_t* const acc = g_cycles_scratch.g_psx_cyc_local_acc;
    if (__builtin_expect((g_cycles_scratch.g_psx_guest_time_frozen | g_cycles_scratch.psx_in_device_service | g_cycles_scratch.g_ls_replay_active |
                          g_cycles_scratch.g_event_step_conservative) == 0 &&
                             (!acc || *acc == 0) && now < g_cycles_scratch.psx_next_service_cycle && queue_quiet(sources, up),
                         1)) {
        if (b != 0) {
            g_cycles.psx_cycle_count = now;
            g_cycles_scratch.g_psx_cyc_batch = 0;
            g_cycles_scratch.g_psx_cyc_batch_limit = 0;
        }
        sync_quiet(up, now);
        return;
    }
    sync_sources_full(sources);
}

namespace {
// The plain sync's other cases: a source to step, the frame clock's mark to probe, or a sync
// that is not the busy-wait read's.
__attribute__((noinline)) void sync_plain_rest(uint32_t sources, uint32_t up, uint64_t now) {
    if (queue_quiet(sources, up)) {
        sync_quiet(up, now);
        return;
    }
    sync_sources_full(sources);
}
}  // namespace

namespace {
__attribute__((always_inline)) inline uint64_t sync_plain(uint32_t sources) {
    const uint64_t now = g_cycles.psx_cycle_count;
    const uint32_t up = sources & q.present & ~PSX_CLOCK_SOURCE_SPU_SAMPLE;
    // Every I/O access of the plain clock passes here, busy-wait polls among them: checked only
    // where the expensive checks run.
    PSX_EXPENSIVE_ASSERT((g_cycles_scratch.g_psx_guest_time_frozen | g_cycles_scratch.psx_in_device_service |
                          g_cycles_scratch.g_ls_replay_active | g_cycles_scratch.g_event_step_conservative |
                          g_cycles_scratch.g_psx_cyc_batch) == 0 &&
                             !g_cycles_scratch.g_psx_cyc_local_acc && now < g_cycles_scratch.psx_next_service_cycle,
                         "plain sync outside the plain clock (count %llu, deadline %llu)", (unsigned long long)now,
                         (unsigned long long)g_cycles_scratch.psx_next_service_cycle);
    // Nothing to step and the frame clock's mark at hand: the common case calls nothing, so it
    // needs no frame.
    if (__builtin_expect(up == 0 && sources != PSX_CLOCK_ALL_SOURCES && sync_nothing_quiet(), 1)) {
        synced_below_deadline(now);
        return g_cycles_scratch.psx_next_service_cycle - now;  // the deadline lies past now
    }
    sync_plain_rest(sources, up, now);
    return 0;
}
}  // namespace

void psx_clock_sync_sources_plain(uint32_t sources) { sync_plain(sources); }

uint64_t psx_clock_sync_nothing_plain(void) { return sync_plain(0); }

namespace {
// A word written to the port feeding `channel` (GP0: 2) reaches the devices a DMA event of that
// channel reaches (a dormant one has nothing to move), and the DMA where a transfer of it waits on
// the device; with none, the DMA's next event and its step do not depend on the word, and it may
// go on lagging.
uint32_t port_write_sources(uint32_t channel) {
    const uint32_t devices = (q.dma_any | q.dma_by_channel[channel & 31u]) & q.present & ~dormant_devices();
    return channel == 2 && !dma_gp0_reaches_dma() ? devices : devices | PSX_CLOCK_SOURCE_DMA;
}
}  // namespace

void psx_clock_sync_channel_write(uint32_t channel) {
    if (q.blocked || dma_bus_maybe_owned()) {
        psx_devices_mmio_sync();
        return;
    }
    psx_clock_sync_sources(port_write_sources(channel));
}

void psx_clock_note_channel_written(uint32_t channel) { psx_clock_note_changed(port_write_sources(channel)); }

void psx_clock_note_changed(uint32_t sources) {
    q.changed |= sources;
    q.step_next |= sources;
    q.served_at = kNever;
}

void psx_clock_note_written(uint32_t moves) {
    q.changed |= moves;
    q.step_next = ~0u;
    q.served_at = kNever;
}

void psx_clock_settle_lagging(void) {
    if (!q.on || g_cycles_scratch.psx_in_device_service) return;
    const uint64_t base = s.devices_synced_cycle;
    uint32_t lagging = 0;
    for (uint32_t b = q.present & ~PSX_CLOCK_SOURCE_SPU_SAMPLE; b; b &= b - 1)
        if (q.src[lowest_slot(b)].synced < base) lagging |= b & (0u - b);
    if (!lagging) return;
    q.served_at = kNever;
    // The devices see the clock at the point they are brought to, with nothing pending.
    const uint64_t count = g_cycles.psx_cycle_count;
    const uint32_t batch = g_cycles_scratch.g_psx_cyc_batch;
    uint32_t* const acc = g_cycles_scratch.g_psx_cyc_local_acc;
    g_cycles_scratch.g_psx_cyc_batch = 0;
    g_cycles_scratch.g_psx_cyc_local_acc = nullptr;
    g_cycles_scratch.psx_in_device_service = 1;
    g_cycles.psx_cycle_count = base;
    queue_bring_up(lagging);
    g_cycles.psx_cycle_count = count;
    g_cycles_scratch.psx_in_device_service = 0;
    g_cycles_scratch.g_psx_cyc_batch = batch;
    g_cycles_scratch.g_psx_cyc_local_acc = acc;
}

void psx_clock_note_device_changed(uint32_t (*cycles_to_event)(uint32_t irq_mask)) {
    for (int i = 0; i < s_cfg.device_count; ++i)
        if (s_cfg.devices[i].cycles_to_event == cycles_to_event) psx_clock_note_changed(1u << i);
}

int psx_cycle_freeze_begin(PsxCycleFreezeState* st, uint64_t limit, void (*overrun)(void)) {
    if (!st || g_cycles_scratch.g_psx_guest_time_frozen) return 0;
    open_window(st, limit);
    s.freeze_overrun = overrun;
    psx_cycles_set_render_pass(1);
    return 1;
}

void psx_cycle_freeze_end(PsxCycleFreezeState* st) {
    psx_cycles_set_render_pass(0);
    psx_cycles_set_time_frozen(0);
    s.freeze_overrun = nullptr;
    s.freeze_limit = 0;
    if (!st) return;
    g_cycles.psx_cycle_count = st->cycle_count;
    g_cycles_scratch.psx_next_service_cycle = st->next_service;
    restore_pending(st);
    PsxGuestCycleScaleRecord r{st->gcs_frac, st->gcs_mod_gate_open, st->gcs_ram_gates_open};
    psx_guest_cycle_scale_restore(&r);
}

int psx_cycle_uncharged_begin(PsxCycleFreezeState* st, uint64_t limit) {
    if (!st || g_cycles_scratch.g_psx_guest_time_frozen) return 0;
    open_window(st, limit);
    s.freeze_overrun = nullptr;
    s.uncharged_active = 1;
    s.uncharged_thawed = 0;
    return 1;
}

uint64_t psx_cycle_uncharged_counted(void) {
    if (!s.uncharged_active) return 0;
    return g_cycles.psx_cycle_count + g_cycles_scratch.g_psx_cyc_batch - s.freeze_start;
}

int psx_cycle_uncharged_end(PsxCycleFreezeState* st) {
    int thawed = s.uncharged_thawed;
    psx_cycles_set_time_frozen(0);
    s.uncharged_active = 0;
    s.uncharged_thawed = 0;
    s.freeze_limit = 0;
    if (!st) return 0;
    if (!thawed) {
        g_cycles.psx_cycle_count = st->cycle_count;
        g_cycles_scratch.psx_next_service_cycle = st->next_service;
    }
    restore_pending(st);
    return thawed ? 0 : 1;
}

int psx_cycle_replay_begin(uint64_t start) {
    if (!g_cycles_scratch.g_ls_replay_active || s.cycle_replay_active) return 0;
    s.cycle_replay_live = g_cycles.psx_cycle_count;
    g_cycles.psx_cycle_count = start;
    q.served_at = kNever;
    s.cycle_replay_active = 1;
    return 1;
}

uint64_t psx_cycle_replay_end(void) {
    uint64_t replayed = g_cycles.psx_cycle_count;
    if (s.cycle_replay_active) {
        g_cycles.psx_cycle_count = s.cycle_replay_live;
        s.cycle_replay_active = 0;
        q.served_at = kNever;
    }
    return replayed;
}

void psx_cycles_reset_for_boot(void) {
    if (g_cycles_scratch.g_psx_cyc_local_acc) *g_cycles_scratch.g_psx_cyc_local_acc = 0;
    g_cycles_scratch.g_psx_cyc_local_acc = nullptr;
    g_cycles_scratch.g_psx_cyc_batch = 0;
    g_cycles_scratch.g_psx_cyc_batch_limit = 0;
    g_cycles_scratch.g_psx_cyc_bb_defer = 0;
    g_cycles.psx_cycle_count = 0;
    s.devices_synced_cycle = 0;
    g_cycles_scratch.psx_next_service_cycle = 0;
    g_cycles_scratch.psx_in_device_service = 0;
    for (ClockSource& c : q.src) c.synced = 0;
    q.changed = ~0u;
    q.step_next = 0;
    q.served_at = kNever;
    s.next_watchdog = 0;
    s.next_pc_sample = 0;
    s.next_cycle_sample = 0;
}

void psx_cycles_resync_after_restore(void) {
    if (g_cycles_scratch.g_psx_cyc_local_acc) *g_cycles_scratch.g_psx_cyc_local_acc = 0;
    g_cycles_scratch.g_psx_cyc_local_acc = nullptr;
    g_cycles_scratch.g_psx_cyc_batch = 0;
    g_cycles_scratch.g_psx_cyc_batch_limit = 0;
    g_cycles_scratch.g_psx_cyc_bb_defer = 0;
    s.devices_synced_cycle = g_cycles.psx_cycle_count; // the loaded devices are exact at the loaded time
    for (ClockSource& c : q.src) c.synced = g_cycles.psx_cycle_count;
    q.changed = ~0u;
    q.served_at = kNever;
    g_cycles_scratch.psx_next_service_cycle = 0;
    g_cycles_scratch.psx_in_device_service = 0;
    g_cycles_scratch.g_psx_clock_called_out = 1;
    if (s_cfg.hooks.resync_after_restore) s_cfg.hooks.resync_after_restore(g_cycles.psx_cycle_count);
}

const char* psx_event_step_conservative_env_init(void) {
    const char* v = psx_env_raw("PSX_EVENT_STEP_CONSERVATIVE");
    psx_cycles_set_step_conservative((v && v[0] == '1') ? 1 : 0);
    return v;
}

void psx_cycles_watchdog_fire(void) {
    g_cycles_scratch.g_psx_clock_called_out = 1;
    if (s_cfg.hooks.watchdog_check) s_cfg.hooks.watchdog_check();
}
void psx_cycles_pc_sample_fire(void) {
    g_cycles_scratch.g_psx_clock_called_out = 1;
    if (s_cfg.hooks.pc_sample) s_cfg.hooks.pc_sample();
}

void psx_cycles_set_device_ops(const PsxClockDeviceOps* ops) {
    s_ops = ops ? *ops : k_real_ops;
    q.on = ops == nullptr;
    update_blocked();
    if (q.on) queue_build();
}

int psx_clock_register_device(const PsxClockDevice* device) {
    if (!device || !device->cycles_to_event || s_cfg.device_count == PSX_CLOCK_DEVICES_MAX) return 0;
    s_cfg.devices[s_cfg.device_count++] = *device;
    queue_build();
    return 1;
}

void psx_clock_clear_devices(void) {
    s_cfg.device_count = 0;
    queue_build();
}

uint32_t psx_clock_devices_cycles_to_irq(uint32_t irq_mask) {
    psx_clock_settle_lagging();
    uint32_t h = 0xFFFFFFFFu;
    for (int i = 0; i < s_cfg.device_count; ++i)
        if (s_cfg.devices[i].raises_irq) h = umin(h, s_cfg.devices[i].cycles_to_event(irq_mask));
    return h;
}

void psx_cycles_set_hooks(const PsxCyclesHooks* hooks) {
    s_cfg.hooks = hooks ? *hooks : PsxCyclesHooks{};
    update_blocked();
}
uint64_t psx_cycles_synced_cycle(void) { return s.devices_synced_cycle; }

void psx_cycles_reset_all(void) {
    psx_cycles_reset_for_boot();
    psx_record_reset(g_cycles);
    psx_record_reset(g_cycles_scratch);
    g_cycles_scratch.g_psx_clock_called_out = 1;  // a span watched across a reset ran more than bookkeeping
    psx_cycles_set_render_pass(0);
    psx_cycles_set_replay_active(0);
    psx_cycles_set_step_conservative(0);
    psx_cycles_set_time_frozen(0);
    psx_record_reset(g_cycles_counts);
    psx_cycles_set_sample(nullptr, 0);
    psx_record_reset(s);
    // The whole queue, not just its sources: a deadline the last run set must not survive.
    psx_record_reset(q);
    s_ops = k_real_ops;
    update_blocked();
    queue_build();
}

const PsxStateRecord* psx_cycles_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("cycles", g_cycles, PSX_STATE_GUEST),
        PSX_STATE_RECORD("cycles.scratch", g_cycles_scratch, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("cycles.counts", g_cycles_counts, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("cycles.clock", s, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("cycles.queue", q, PSX_STATE_CACHE),
        PSX_STATE_RECORD("cycles.ops", s_ops, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("cycles.settings", s_cfg, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
