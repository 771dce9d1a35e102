// Guest clock: the one source of guest time (CPU cycles, 33,868,800 per second) and the lazy
// device catch-up that brings every device up to it. Generated code, the interpreter and the
// timing models charge it; the I/O register paths sync it before every device register access;
// render passes and host-initiated guest calls open windows in which time does not advance the
// machine. Emulation thread only, no locks.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/memory_hooks.h"
// The records behind the inline readers below; other folders name only the readers.
#include "core/psx_cycles_internal.h"
#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_CPU_HZ 33868800u
#define PSX_CLOCK_HORIZON_CAP 0x4000u // deadline never further than this ahead
#define PSX_CLOCK_BATCH_MAX 64u

// The run modes and the cycle sampler as their owners switch them, each with its poll mode bit
// (memory_hooks.h); a write of the field alone must be followed by memory_store_modes_refresh.
static inline void psx_cycles_set_replay_active(int on) {
    memory_poll_switch_set(&g_cycles_scratch.g_ls_replay_active, PSX_POLL_MODE_REPLAY, on);
}
static inline void psx_cycles_set_step_conservative(int on) {
    memory_poll_switch_set(&g_cycles_scratch.g_event_step_conservative, PSX_POLL_MODE_CONSERVATIVE, on);
}
static inline void psx_cycles_set_time_frozen(int on) {
    memory_poll_switch_set(&g_cycles_scratch.g_psx_guest_time_frozen, PSX_POLL_MODE_FROZEN, on);
}
static inline void psx_cycles_set_render_pass(int on) {
    memory_store_mode_note(PSX_STORE_MODE_RENDER_PASS, on != 0);
    memory_poll_switch_set(&g_cycles_scratch.g_psx_render_pass_active, PSX_POLL_MODE_RENDER_PASS, on);
}
// Period 0 samples nothing.
static inline void psx_cycles_set_sample(PsxCycleSampleHook hook, uint32_t period) {
    g_cycles_counts.psx_cycle_sample_hook = hook;
    g_cycles_counts.psx_cycle_sample_period = period;
    memory_poll_mode_note(PSX_POLL_MODE_CYCLE_SAMPLE, period != 0);
}
// The folded count (psx_get_cycle_count adds the charges in flight). Setting it moves guest time
// without a charge, as a state load does: each device catches up from its own stamp at its next
// sync (tests set guest time so).
static inline uint64_t psx_cycles_count(void) { return g_cycles.psx_cycle_count; }
static inline void psx_cycles_set_count(uint64_t count) { g_cycles.psx_cycle_count = count; }
// The run modes (set through the setters above) and the windows, read by the layers above.
static inline int psx_cycles_render_pass_active(void) { return g_cycles_scratch.g_psx_render_pass_active; }
static inline int psx_cycles_replay_active(void) { return g_cycles_scratch.g_ls_replay_active; }
static inline int psx_cycles_step_conservative(void) { return g_cycles_scratch.g_event_step_conservative; }
static inline int psx_cycles_time_frozen(void) { return g_cycles_scratch.g_psx_guest_time_frozen; }
// The device service deadline; forcing makes the next charge serve the devices (a device whose
// next event moved earlier than the clock knows).
static inline uint64_t psx_cycles_next_service(void) { return g_cycles_scratch.psx_next_service_cycle; }
static inline void psx_cycles_force_service(void) { g_cycles_scratch.psx_next_service_cycle = 0; }
// Bumped at each device service and state load; keys device caches.
static inline uint64_t psx_cycles_device_generation(void) { return g_cycles_scratch.g_psx_device_gen; }
static inline void psx_cycles_bump_device_generation(void) { ++g_cycles_scratch.g_psx_device_gen; }
// The charges in flight: the batch and its limit, the local accumulator a run loop charges into,
// the basic-block deferral, and whether a device service is running. Run loops and the compiled
// code's charge set them; tests of the charge paths set them as a run would.
static inline uint32_t psx_cycles_batch(void) { return g_cycles_scratch.g_psx_cyc_batch; }
static inline uint32_t psx_cycles_batch_limit(void) { return g_cycles_scratch.g_psx_cyc_batch_limit; }
// Hands the batch over for the caller to charge at once: batch and limit go back to 0.
static inline uint32_t psx_cycles_take_batch(void) {
    const uint32_t batch = g_cycles_scratch.g_psx_cyc_batch;
    g_cycles_scratch.g_psx_cyc_batch = 0;
    g_cycles_scratch.g_psx_cyc_batch_limit = 0;
    return batch;
}
static inline int32_t psx_cycles_block_defer(void) { return g_cycles_scratch.g_psx_cyc_bb_defer; }
static inline void psx_cycles_set_block_defer(int32_t defer) { g_cycles_scratch.g_psx_cyc_bb_defer = defer; }
static inline uint32_t* psx_cycles_local_accumulator(void) { return g_cycles_scratch.g_psx_cyc_local_acc; }
static inline void psx_cycles_set_local_accumulator(uint32_t* acc) { g_cycles_scratch.g_psx_cyc_local_acc = acc; }
static inline int psx_cycles_in_device_service(void) { return g_cycles_scratch.psx_in_device_service; }
static inline void psx_cycles_set_in_device_service(int on) { g_cycles_scratch.psx_in_device_service = on; }
// A jump out of guest code (the scheduler's escape, a frame bound's return to the lobby): the
// clock leaves the device service and drops the charges in flight, the local accumulator's too.
static inline void psx_cycles_escape(void) {
    g_cycles_scratch.psx_in_device_service = 0;
    if (g_cycles_scratch.g_psx_cyc_local_acc) *g_cycles_scratch.g_psx_cyc_local_acc = 0;
    g_cycles_scratch.g_psx_cyc_local_acc = 0;
    g_cycles_scratch.g_psx_cyc_bb_defer = 0;
    g_cycles_scratch.g_psx_cyc_batch = 0;
}
// Whether the clock ran code beside its own bookkeeping since the watcher last cleared the mark.
static inline int psx_cycles_called_out(void) { return g_cycles_scratch.g_psx_clock_called_out; }
static inline void psx_cycles_clear_called_out(void) { g_cycles_scratch.g_psx_clock_called_out = 0; }
// The diagnostics' counters: the cycle sampler's period, the post-load probe's switch and count.
static inline uint32_t psx_cycles_sample_period(void) { return g_cycles_counts.psx_cycle_sample_period; }
static inline uint64_t psx_cycles_service_calls(void) { return g_cycles_counts.g_plp_svc_calls; }
static inline void psx_cycles_set_probe_diag(uint32_t on) { g_cycles_counts.g_plp_cycle_diag = on; }

// The guest record, the pending charges and windows, the counts, the clock's own bookkeeping
// and event queue, and the devices and hooks the machine assembly registered.
const struct PsxStateRecord* psx_cycles_state_records(size_t* count);

// Filled by the begin operations of the time windows and consumed by their end.
typedef struct PsxCycleFreezeState {
    uint64_t cycle_count;
    uint64_t next_service;
    uint32_t batch;
    uint32_t batch_limit;
    uint32_t* local_acc;
    uint32_t local_acc_value;
    uint32_t in_service;
    int32_t bb_defer;
    uint32_t gcs_frac;
    uint32_t gcs_mod_gate_open;
    uint32_t gcs_ram_gates_open;
} PsxCycleFreezeState;

uint64_t psx_get_cycle_count(void);
void psx_advance_cycles(uint32_t n);
void psx_advance_cycles_slow(uint32_t n);
void psx_devices_service_to_now(void);
void psx_devices_mmio_sync(void);
// Folds the local accumulator and the batch into the count (every exact-cycle reader does this).
void psx_cycles_settle(void);

int psx_cycle_freeze_begin(PsxCycleFreezeState* st, uint64_t limit, void (*overrun)(void));
void psx_cycle_freeze_end(PsxCycleFreezeState* st);
int psx_cycle_uncharged_begin(PsxCycleFreezeState* st, uint64_t limit);
uint64_t psx_cycle_uncharged_counted(void);
int psx_cycle_uncharged_end(PsxCycleFreezeState* st);
int psx_cycle_replay_begin(uint64_t start);
uint64_t psx_cycle_replay_end(void);

void psx_cycles_reset_for_boot(void);
void psx_cycles_resync_after_restore(void);
const char* psx_event_step_conservative_env_init(void);
void psx_cycles_watchdog_fire(void);
void psx_cycles_pc_sample_fire(void);

// The devices as the clock sees them. The default set calls every device in its fixed order;
// tests install a scripted set. `horizon` answers the unsigned minimum over all event sources
// (0xFFFFFFFF when none), before the clock's own 0->1 and cap rules.
typedef struct PsxClockDeviceOps {
    void (*step)(uint32_t k);
    void (*serve_events)(void);
    uint32_t (*horizon)(void);
    uint32_t (*cycles_to_vblank)(void);
} PsxClockDeviceOps;
// Null restores the real devices.
void psx_cycles_set_device_ops(const PsxClockDeviceOps* ops);

// The devices above the core that keep clock events, stepped before the core's own (DMA, root
// counters, video timing, SPU sample event) in the order they were registered. machine_init
// registers them; with none registered the clock has only the core's own events.
typedef struct PsxClockDevice {
    void (*advance)(uint32_t cycles);                // null: nothing to step
    uint32_t (*cycles_to_event)(uint32_t irq_mask);  // 0xFFFFFFFF: no event; all ones asks for every event
    int raises_irq;  // its events are interrupt lines: the next-interrupt query counts it
    // The DMA channels through which a DMA event can move its next event: 0 for any DMA event,
    // else PSX_CLOCK_DMA_REACH with the channels' bits (bit n: channel n), or with none.
    uint32_t dma_reach;
    // Null, or a flag while whose value is 0 the device has no event and its step does nothing:
    // the clock then neither steps it nor asks it where only its own work could be due.
    const int* live;
} PsxClockDevice;
#define PSX_CLOCK_DMA_REACH 0x80000000u
#define PSX_CLOCK_DMA_CHANNEL(n) (1u << (n))
#define PSX_CLOCK_DEVICES_MAX 8
// Returns 0 when the list is full.
int psx_clock_register_device(const PsxClockDevice* device);
void psx_clock_clear_devices(void);
// Minimum over the registered devices that raise interrupt lines, asked with `irq_mask`.
uint32_t psx_clock_devices_cycles_to_irq(uint32_t irq_mask);

// The clock's event sources as bits: the n-th registered device is bit n, the core's own follow.
// An I/O read below the service deadline syncs only the sources it names, a GP0 word only the DMA
// and the GPU's; other writes, and reads that name them all, bring every device up to now.
#define PSX_CLOCK_SOURCE_DEVICE(n) (1u << (n))
#define PSX_CLOCK_SOURCE_DMA (1u << PSX_CLOCK_DEVICES_MAX)
#define PSX_CLOCK_SOURCE_TIMERS (1u << (PSX_CLOCK_DEVICES_MAX + 1))
#define PSX_CLOCK_SOURCE_VBLANK (1u << (PSX_CLOCK_DEVICES_MAX + 2))
#define PSX_CLOCK_SOURCE_SPU_SAMPLE (1u << (PSX_CLOCK_DEVICES_MAX + 3))
#define PSX_CLOCK_ALL_SOURCES 0xFFFFFFFFu
// Settles pending charges and makes the named sources exact at the current cycle (0: none); the
// whole catch-up runs instead when a deadline is reached or the queue cannot vouch for the lag.
void psx_clock_sync_sources(uint32_t sources);
// The same where the caller has made sure of the clock's plain case: time live, no service
// running, no replay or conservative stepping, no local accumulator, nothing batched and the
// count below the service deadline.
void psx_clock_sync_sources_plain(uint32_t sources);
// The same naming no source (the polled read's case, with the naming tests left out). When it
// stepped and called nothing (then nothing outside the clock's own deadline fields changed) it
// returns the cycles from the count to the deadline it set (at least 1), else 0.
uint64_t psx_clock_sync_nothing_plain(void);
// The sync before a write to the device behind DMA channel `channel` that moves nothing but it
// (a GP0 word: channel 2): the devices whose reach names the channel stand at now, and the DMA
// unless nothing of the channel waits on the device; the others lag as after a read that does
// not name them. Every source where the bus is owned
// (the CPU waits for it first) or the queue is checked or blocked.
void psx_clock_sync_channel_write(uint32_t channel);
// After that write: only those sources take their events again and are owed a step.
void psx_clock_note_channel_written(uint32_t channel);
// The named sources' state changed other than by time: their next events are taken again at the
// next sync. The clock queue check compares every kept deadline with a fresh one and stops when a
// kept one lies past the real event: always in builds with the expensive checks, with
// PSX_CLOCK_QUEUE_CHECK=1 in the others.
void psx_clock_note_changed(uint32_t sources);
// A device register write: every source is stepped at the next sync, as after any change, but
// only `moves`, the sources whose next event the write can move, take their events again.
void psx_clock_note_written(uint32_t moves);
// Brings the sources a read left behind up to the synced cycle, so that code asking a device
// directly for its state or next event sees every device at that one point.
void psx_clock_settle_lagging(void);
// The same as psx_clock_note_changed for the registered device that answers with this event query.
void psx_clock_note_device_changed(uint32_t (*cycles_to_event)(uint32_t irq_mask));

// What a restored clock tells the layers above it (the scheduler's idle skip and ambient checks).
// The starvation watchdog (every 64 K cycles) and the PC sampler (every 1 M cycles) belong to the
// diagnostics; unset, nothing is checked or sampled.
typedef struct PsxCyclesHooks {
    void (*resync_after_restore)(uint64_t cycle);
    void (*watchdog_check)(void);
    void (*pc_sample)(void);
} PsxCyclesHooks;
// Null clears the hooks.
void psx_cycles_set_hooks(const PsxCyclesHooks* hooks);
uint64_t psx_cycles_synced_cycle(void);
// Boot reset plus every window, the sample hook and the switches cleared; real devices back (tests).
void psx_cycles_reset_all(void);

#ifdef __cplusplus
}
#endif
