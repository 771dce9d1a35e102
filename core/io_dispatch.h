// I/O register dispatch (physical 0x1F801000-0x1F803FFF) and memory control: the registers that
// belong to no device (memory-control words, RAM_SIZE), the guest's I_STAT/I_MASK write rules,
// and per-width routing to each device's entry points after bringing the clock sources the
// access needs up to now (a write: every device).
// Reached from the memory map's decode; main thread only.
#pragma once
#include <stdint.h>

#include "core/interrupts.h"
#include "core/io_dispatch_wiring_internal.h"
#include "core/memory_hooks.h"

#ifdef __cplusplus
#include "core/bus_timing.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The registers that belong to no device (part of the memory-control snapshot).
typedef struct IoDispatchState {
    uint32_t mem_ctrl[16];
    uint32_t ram_size_reg;
#ifdef __cplusplus
    // Memory control as the console's start-up leaves it (bus_timing.h).
    constexpr IoDispatchState() : mem_ctrl(), ram_size_reg(0) {
        for (int i = 0; i < 16; ++i) mem_ctrl[i] = kMemCtrlBoot[i];
    }
#endif
} IoDispatchState;

// Device register accesses made (idle skip and the heartbeat watch it move; a render pass puts
// it back), and the touched mark the interrupt check clears.
static inline uint64_t io_dispatch_access_count(void) { return g_io_scratch.g_mmio_access_count; }
static inline void io_dispatch_set_access_count(uint64_t n) { g_io_scratch.g_mmio_access_count = n; }
static inline int io_dispatch_touched(void) { return g_io_scratch.g_mmio_touched; }
static inline void io_dispatch_clear_touched(void) { g_io_scratch.g_mmio_touched = 0; }
// Whether a device register read marks the span touched: the interpreter sets it while a skip
// switch wants the check point after a read.
static inline int io_dispatch_touch_mark(void) { return g_io_scratch.g_mmio_touch_mark; }
static inline void io_dispatch_set_touch_mark(int on) { g_io_scratch.g_mmio_touch_mark = (uint8_t)(on != 0); }

typedef struct IoDispatchCounts {
    uint64_t g_shadow_mmio_hits;
    uint64_t g_io_openbus_reads;
    uint64_t g_io_openbus_writes;
    uint64_t g_vblank_ack_count;
    uint32_t imask_trace_idx;
    uint32_t imask_trace_count;
    uint32_t imask_bit7_set_count;
    uint32_t imask_bit7_clear_count;
} IoDispatchCounts;
uint64_t io_dispatch_vblank_acks(void);

// One I_MASK write as the trace ring keeps it (20 bytes).
typedef struct PsxImaskTraceRecord {
    uint32_t old_mask;
    uint32_t new_mask;
    uint32_t func_addr;
    uint32_t store_pc;
    uint8_t width_bits;
    uint8_t set_bit7;
    uint8_t cleared_bit7;
    uint8_t in_exception;
} PsxImaskTraceRecord;
#define PSX_IMASK_TRACE_LEN 4096u

uint32_t mmio_read32(uint32_t p);
// Narrow reads: the value in the low 16 (8) bits; the register's bits above the lane may stand
// above it, and the CPU's load extends from the width it asked for.
uint32_t mmio_read16(uint32_t p);
uint32_t mmio_read8(uint32_t p);
// The same outside a render pass, with the clock in the case psx_clock_sync_sources_plain
// names (the timed load's short way).
uint32_t mmio_read32_plain(uint32_t p);
uint32_t mmio_read16_plain(uint32_t p);
void mmio_write32(uint32_t p, uint32_t value);
// Narrow writes take the CPU's whole register: some registers latch more than the lane.
void mmio_write16(uint32_t p, uint32_t value);
void mmio_write8(uint32_t p, uint32_t value);
void render_pass_mmio_write(uint32_t p, uint32_t value, int width);
void interrupt_write_mask_masked(uint32_t value, uint32_t mask, int width);

uint32_t memory_get_imask_bit7_set_count(void);
uint32_t memory_get_imask_bit7_clear_count(void);
// The ring (null before the first I_MASK write), its next index and the count of writes.
const PsxImaskTraceRecord* memory_get_imask_trace(uint32_t* next_index, uint32_t* total);

uint32_t memory_control_snapshot_bytes(void);
void memory_control_snapshot_write(uint8_t* out);
int memory_control_snapshot_read(const uint8_t* in, uint32_t len);

// Boot reset: memory-control words, RAM_SIZE, I_STAT and I_MASK to 0 (memory_init calls it).
void io_dispatch_reset_for_boot(void);

// The device entry points the dispatch routes to. machine_init registers the devices' own
// functions (unregistered ports are open bus, the DMA controller and root counters answer);
// tests install a table of fakes with io_dispatch_set_devices (null restores the registered one).
void io_dispatch_register_devices(const PsxIoDeviceTable* table);
void io_dispatch_set_devices(const PsxIoDeviceTable* table);
// The clock sources (PSX_CLOCK_SOURCE_* bits) a read of each registered port needs at now; the
// SPU's entry names what feeds it. Null, and the start value, is every source for each.
void io_dispatch_register_clock_sources(const PsxIoClockSources* sources);
// The registered table.
const PsxIoDeviceTable* io_dispatch_default_devices(void);

// The device table in use and the clock sources registered (tests wrap them).
static inline const PsxIoDeviceTable* io_dispatch_devices(void) { return g_io_wiring.dev; }
static inline PsxIoClockSources io_dispatch_clock_sources(void) { return g_io_wiring.s_sources; }
// An interrupt status read runs no device code now: the registered devices answer (machine_init
// registers them with the clock sources) and the serial port's idle words say its tick has
// nothing to count down, so the read also names no clock source.
static inline int io_istat_read_runs_nothing(void) {
    return (*g_io_wiring.istat_idle[0] | *g_io_wiring.istat_idle[1]) == 0;
}

// The shadow comparison's watch (0: none), with its poll mode bit.
static inline void io_dispatch_set_shadow_mmio_watch(int watch) {
    memory_poll_switch_set(&g_io_scratch.g_shadow_mmio_watch, PSX_POLL_MODE_SHADOW_WATCH, watch);
}
// The timed load's polled I_STAT read once its sync has run something.
uint32_t mmio_istat_plain_after_sync(void);
// Counters to zero and the I_MASK trace emptied: the machine reset's part of the dispatch.
void io_dispatch_reset_counts(void);

#ifdef __cplusplus
}
#endif
