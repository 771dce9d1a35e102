// The debug server's memory-trace stores: four rings of guest RAM writes (with registers, the
// value transitions, every write in brief, and a boot store that never wraps), two rings of I/O
// register writes and reads, their address-range tables, and the events of the byte watchpoints. The
// memory map feeds them through its store and I/O hooks while the server runs; the commands of
// debug_trace_cmds.cpp read them. Emulation thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "platform/lazy_memory.h"

struct PsxStateRecord;

constexpr uint32_t kWtraceCap = 262144, kWtraceTransCap = 1048576, kWtraceAllCap = 4194304;
constexpr uint32_t kWtraceBootCap = 262144, kMmioTraceCap = 262144;
constexpr int kWtraceRangeMax = 64, kRtraceRangeMax = 8, kWtraceEnvMax = 8;

struct WtraceRecord {
    uint64_t seq;
    uint32_t addr, old_value, new_value, ra, func, pc, cpu_pc, sp, v0, v1, a0, a1, a2, a3, t0, t1, s0, s1, s2, s3,
        s4, s5, frame;
    uint8_t w;
    int8_t dma_ch;
};
static_assert(sizeof(WtraceRecord) == 104, "write-trace record is 104 bytes");
struct WtraceTransRecord {
    uint64_t seq;
    uint32_t addr, old_value, new_value, pc, func, ra, sp, s0, s1, s2, s3, stk20, stk40, frame;
    uint8_t w;
};
static_assert(sizeof(WtraceTransRecord) == 72, "transition record is 72 bytes");
struct WtraceAllRecord {
    uint64_t seq;
    uint32_t addr, new_value, pc, ra, frame;
    uint8_t w;
};
static_assert(sizeof(WtraceAllRecord) == 32, "all-writes record is 32 bytes");
struct MmioTraceRecord {
    uint64_t seq;
    uint32_t addr, val, func, pc, cpu_pc, ra, sp, a0, a1, a2, a3, sr, epc, i_stat, i_mask, frame;
    uint8_t w;
};
static_assert(sizeof(MmioTraceRecord) == 80, "MMIO trace record is 80 bytes");

struct DebugAddrRange {
    uint32_t lo, hi;
};

// Counters and tables; the rings themselves are lazily allocated arrays below.
struct DebugTraceState {
    int initialized;  // the server started: the rings exist
    uint64_t wtrace_seq;
    uint32_t wtrace_head;
    uint64_t trans_seq;
    uint64_t all_seq;
    uint32_t all_head;
    uint64_t boot_total;
    uint32_t boot_count;
    uint64_t mmio_seq;
    uint32_t mmio_head;
    uint64_t rtrace_seq;
    uint32_t rtrace_head;
    DebugAddrRange wranges[kWtraceRangeMax];
    int wrange_count;
    DebugAddrRange rranges[kRtraceRangeMax];
    int rrange_count;
    int trans_range_count, boot_range_count;
    DebugAddrRange env_pairs[kWtraceEnvMax];
    int env_ranges;
    char env_error[96];
    // Watch events that fired since the last reply; they go out after the next one.
    struct WatchEvent {
        uint32_t addr, pc;
        uint8_t old_value, new_value;
        uint64_t frame;
    } events[64];
    uint32_t event_count, events_dropped;
};
extern DebugTraceState g_debug_traces;

extern PsxLazyArray<WtraceRecord, kWtraceCap> g_wtrace_ring;
extern PsxLazyArray<WtraceTransRecord, kWtraceTransCap> g_wtrace_trans_ring;
extern PsxLazyArray<WtraceAllRecord, kWtraceAllCap> g_wtrace_all_ring;
extern PsxLazyArray<WtraceRecord, kWtraceBootCap> g_wtrace_boot_ring;
extern PsxLazyArray<MmioTraceRecord, kMmioTraceCap> g_mmio_trace_ring;
extern PsxLazyArray<MmioTraceRecord, kMmioTraceCap> g_mmio_rtrace_ring;

// Server start: the rings made and emptied, the built-in ranges loaded, PSX_WTRACE_BOOT_RANGES
// read, the watchpoints cleared and the memory map's hooks installed.
void debug_traces_server_start(void);
// Server stop: the hooks leave the memory map (the stores keep what they hold).
void debug_traces_server_stop(void);
// Re-evaluates whether guest stores must reach the trace hook (ranges or watchpoints in use).
void debug_traces_update_arming(void);
// A watched byte changed (the watchpoints are the recorders' slots, debug_recorders.h).
void debug_traces_note_watch_event(uint32_t addr, uint8_t old_value, uint8_t new_value, uint32_t pc);
// Machine reset: the rings empty, the range tables and watchpoints kept (they are settings).
void debug_traces_reset(void);
const PsxStateRecord* debug_traces_state_records(size_t* count);
