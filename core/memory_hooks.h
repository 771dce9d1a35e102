// Hook points of the memory map and I/O dispatch for the subsystems above the core: record/replay
// of guest accesses, memoised guest calls, diagnostic probes, the compiled-code loader and render
// passes. Each fills its entries (memory_hooks_fill) at start-up, and a device model above the core
// that changes how the map times accesses sets its switch here; the defaults are the plain machine.
// The store/load fast paths and the polled status read test only the mode words below, so unset
// subsystems cost one load.
#pragma once
#include <stdint.h>

#include "core/memory_hooks_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

// The modes a run switches (memory_hooks_internal.h); set through the memory_set_* setters below.
static inline int memory_ls_mode(void) { return g_memory_modes.g_ls_mode; }
static inline int memory_ds_recording(void) { return g_memory_modes.g_ds_recording; }
// Interrupt delivery's window in which accesses are not recorded: entered and left in pairs, a
// machine reset closes every one.
static inline int memory_ls_suppressed(void) { return g_memory_modes.g_ls_suppress_record; }
static inline void memory_ls_suppress_enter(void) { ++g_memory_modes.g_ls_suppress_record; }
static inline void memory_ls_suppress_leave(void) {
    if (g_memory_modes.g_ls_suppress_record > 0) --g_memory_modes.g_ls_suppress_record;
}
static inline void memory_ls_suppress_clear(void) { g_memory_modes.g_ls_suppress_record = 0; }
// Set while compiled module code runs: brings the module's pending cycles into the clock.
typedef void (*MemoryOverlayFlush)(void);
static inline MemoryOverlayFlush memory_overlay_flush(void) { return g_memory_modes.g_overlay_flush_pending_cycles; }
static inline void memory_flush_overlay_cycles(void) {
    if (g_memory_modes.g_overlay_flush_pending_cycles) g_memory_modes.g_overlay_flush_pending_cycles();
}

// The hook table (MemoryHooks, in memory_hooks_internal.h beside the record that holds it) as it
// stands; calls through it are always safe (unfilled entries hold the plain machine's defaults).
static inline const MemoryHooks* memory_hooks(void) { return &g_memory_hooks.hooks; }
// The probes' switches the access paths test before calling their entries.
static inline int memory_mmio_read_traced(void) { return g_memory_hooks.g_mmio_read_traced; }
static inline int memory_ram_read_watch_active(void) { return g_memory_hooks.g_ram_read_watch_active; }
static inline int memory_diag_ram_store_watch(void) { return g_memory_hooks.g_diag_ram_store_watch; }
// Null restores the defaults; a null entry in *hooks keeps that entry's default.
void memory_set_hooks(const MemoryHooks* hooks);
// A subsystem's own entries: each non-null entry of *entries replaces the table's, the rest and
// the switches stay as they are.
void memory_hooks_fill(const MemoryHooks* entries);

// The modes under which no RAM store may take the quick path, one bit each, kept by whoever
// switches the mode, so the quick store tests one word instead of every owner's flag. A bit may
// change from another thread: each is changed atomically, the word read relaxed.
enum {
    PSX_STORE_MODE_RENDER_PASS = 1u << 0,
    PSX_STORE_MODE_LOCKSTEP = 1u << 1,
    PSX_STORE_MODE_DATA_SHARDS = 1u << 2,
    PSX_STORE_MODE_TRACK = 1u << 3,
    PSX_STORE_MODE_DIAG_WATCH = 1u << 4,
    PSX_STORE_MODE_DMA = 1u << 5,
    PSX_STORE_MODE_HOST = 1u << 6,
    PSX_STORE_MODE_OVERLAY_FLUSH = 1u << 7,
    // A text image is registered: alone, the quick store still runs outside it (set wherever
    // one is; a stale bit only sends stores to that test).
    PSX_STORE_MODE_TEXT_IMAGE = 1u << 8,
};
static inline void memory_mode_bit_note(uint32_t* w, uint32_t bit, int on) {
    if (((__atomic_load_n(w, __ATOMIC_RELAXED) & bit) != 0) == (on != 0)) return;
    if (on) __atomic_fetch_or(w, bit, __ATOMIC_RELAXED);
    else __atomic_fetch_and(w, ~bit, __ATOMIC_RELAXED);
}
static inline void memory_store_mode_note(uint32_t bit, int on) { memory_mode_bit_note(&g_memory_store_modes.bits, bit, on); }
static inline uint32_t memory_store_modes(void) { return __atomic_load_n(&g_memory_store_modes.bits, __ATOMIC_RELAXED); }

// The switches under which a main-RAM load leaves the interpreter's inline way, one bit each, kept
// like the store modes (by the setters below and memory_store_modes_refresh), so the load tests one
// word instead of three flags.
enum {
    PSX_LOAD_MODE_LOCKSTEP = 1u << 0,
    PSX_LOAD_MODE_DATA_SHARDS = 1u << 1,
    PSX_LOAD_MODE_READ_WATCH = 1u << 2,
};
static inline void memory_load_mode_note(uint32_t bit, int on) { memory_mode_bit_note(&g_memory_load_modes.bits, bit, on); }
// The load modes' word, for the inline load path (the word may be set from another thread).
static inline const MemoryLoadModes* memory_load_modes(void) { return &g_memory_load_modes; }

// The switches under which the polled interrupt status read (the timed word load's quiet way)
// refuses, one bit each, kept like the store modes by whoever switches them (the setters here and
// beside each switch, memory_poll_modes_refresh), so the read tests one word instead of a dozen
// fields of six modules. A bit set where its switch is off only sends the read its longer way.
enum {
    PSX_POLL_MODE_LOAD_SWITCHES = 1u << 0,  // the load delay or the device waits unread, or not 1
    PSX_POLL_MODE_LOCKSTEP = 1u << 1,
    PSX_POLL_MODE_DATA_SHARDS = 1u << 2,
    PSX_POLL_MODE_READ_TRACE = 1u << 3,     // g_mmio_read_traced
    PSX_POLL_MODE_REFERENCE_GPU = 1u << 4,
    PSX_POLL_MODE_CYCLE_SCALE = 1u << 5,    // a live guest cycle scale other than 1
    PSX_POLL_MODE_RENDER_PASS = 1u << 6,
    PSX_POLL_MODE_REPLAY = 1u << 7,         // g_ls_replay_active
    PSX_POLL_MODE_CONSERVATIVE = 1u << 8,   // g_event_step_conservative
    PSX_POLL_MODE_FROZEN = 1u << 9,         // g_psx_guest_time_frozen
    PSX_POLL_MODE_CLOCK_BLOCKED = 1u << 10, // the clock queue's busy-wait path blocked
    PSX_POLL_MODE_CYCLE_SAMPLE = 1u << 11,  // a cycle sample period set
    PSX_POLL_MODE_SHADOW_WATCH = 1u << 12,  // the shadow comparison counting I/O accesses
    PSX_POLL_MODE_LAST = PSX_POLL_MODE_SHADOW_WATCH,
};
static inline void memory_poll_mode_note(uint32_t bit, int on) { memory_mode_bit_note(&g_memory_poll_modes.bits, bit, on); }
// A switch's field written with its poll mode bit: the setters beside the switches.
static inline void memory_poll_switch_set(int* field, uint32_t bit, int on) {
    *field = on;
    memory_poll_mode_note(bit, on != 0);
}
// The bits of the switches now on (the word may hold more, never fewer: asserting builds check
// it at each polled read); the refresh sets every bit again from its switch.
uint32_t memory_poll_modes_of_switches(void);
void memory_poll_modes_refresh(void);

// Every store, load and poll mode bit again from its flag: after a reset or restore writes flags
// wholesale.
void memory_store_modes_refresh(void);
static inline void memory_set_ls_mode(int mode) {
    g_memory_modes.g_ls_mode = mode;
    memory_store_mode_note(PSX_STORE_MODE_LOCKSTEP, mode != 0);
    memory_load_mode_note(PSX_LOAD_MODE_LOCKSTEP, mode != 0);
    memory_poll_mode_note(PSX_POLL_MODE_LOCKSTEP, mode != 0);
}
static inline void memory_set_ds_recording(int on) {
    g_memory_modes.g_ds_recording = on;
    memory_store_mode_note(PSX_STORE_MODE_DATA_SHARDS, on != 0);
    memory_load_mode_note(PSX_LOAD_MODE_DATA_SHARDS, on != 0);
    memory_poll_mode_note(PSX_POLL_MODE_DATA_SHARDS, on != 0);
}
// Whether the reference GPU service model drives the GPU: the memory map, kernel patching, DMA and
// the load accelerator then keep its exact timing. The model (gpu/source_gpu_runtime) sets the
// switch when start-up initialises it and clears it on a machine reset.
int source_gpu_runtime_active(void);
// The switch's writer, which keeps its poll mode bit.
void reference_gpu_set_active(int on);
// The switch itself, for a clock device that rests while it is 0.
const int* reference_gpu_active_flag(void);
// The I/O read trace's switch (memory_set_hooks sets it with the trace's entry).
static inline void memory_set_mmio_read_traced(int on) {
    memory_poll_switch_set(&g_memory_hooks.g_mmio_read_traced, PSX_POLL_MODE_READ_TRACE, on);
}
// The RAM read watch's switch (its call is hooks.ram_read_watch).
static inline void memory_set_ram_read_watch(int on) {
    g_memory_hooks.g_ram_read_watch_active = on;
    memory_load_mode_note(PSX_LOAD_MODE_READ_WATCH, on != 0);
}
static inline void memory_set_overlay_flush(void (*flush)(void)) {
    g_memory_modes.g_overlay_flush_pending_cycles = flush;
    memory_store_mode_note(PSX_STORE_MODE_OVERLAY_FLUSH, flush != 0);
}
static inline void memory_set_diag_ram_store_watch(int bits) {
    g_memory_hooks.g_diag_ram_store_watch = bits;
    memory_store_mode_note(PSX_STORE_MODE_DIAG_WATCH, bits != 0);
}

#ifdef __cplusplus
}
#endif
