// The debug server's memory-trace stores: four rings of guest RAM writes (with registers, the
// value transitions, every write in brief, and a boot store that never wraps), two rings of I/O
// register writes and reads, their address-range tables, and the events of the byte watchpoints. The
// memory map feeds them through its store and I/O hooks while the server runs; the commands of
// debug_trace_cmds.cpp read them. Emulation thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <functional>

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

// The counters, range tables and queued watch events, read-only; the edits below change them.
const DebugTraceState& debug_traces(void);

// The six stores, for the clear and dump calls.
enum DebugTraceStore {
    DEBUG_TRACE_WRITES,       // writes in a range, with registers (wraps)
    DEBUG_TRACE_TRANSITIONS,  // value changes (wraps)
    DEBUG_TRACE_ALL_WRITES,   // every write in a range, in brief (wraps)
    DEBUG_TRACE_BOOT,         // the first writes from the start (never wraps)
    DEBUG_TRACE_MMIO_WRITES,  // I/O register writes (wraps)
    DEBUG_TRACE_MMIO_READS,   // I/O register reads in a read range (wraps)
};
// Empties one store: its count and ring. The range tables stay.
void debug_traces_clear(DebugTraceStore store);

// Each dump walks what a store holds, oldest first or newest first, and hands every record to
// each until it returns false. A store the server never made holds nothing.
// DEBUG_TRACE_WRITES or DEBUG_TRACE_BOOT.
void debug_traces_dump_writes(DebugTraceStore store, bool newest, const std::function<bool(const WtraceRecord&)>& each);
void debug_traces_dump_all_writes(bool newest, const std::function<bool(const WtraceAllRecord&)>& each);
// Oldest first starts at sequence number from (inside what the ring holds); newest first ignores it.
void debug_traces_dump_transitions(bool newest, uint64_t from, const std::function<bool(const WtraceTransRecord&)>& each);
// DEBUG_TRACE_MMIO_WRITES or DEBUG_TRACE_MMIO_READS.
void debug_traces_dump_mmio(DebugTraceStore store, bool newest, const std::function<bool(const MmioTraceRecord&)>& each);

// The range tables (physical addresses, hi exclusive); each edit re-evaluates the store hook's arming.
// The write table becomes the one range (none when lo == hi).
void debug_traces_set_write_range(uint32_t lo, uint32_t hi);
// The slot the range went into, or -1 with the table full.
int debug_traces_add_write_range(uint32_t lo, uint32_t hi);
// False for a slot not in use; the later ranges move down one slot.
bool debug_traces_remove_write_range(int slot);
void debug_traces_clear_write_ranges(void);
// The slot of the I/O read range, or -1 with the table full.
int debug_traces_add_read_range(uint32_t lo, uint32_t hi);
// The watch events queued since the last call go to each, then the queue empties; dropped is
// how many did not fit.
void debug_traces_take_watch_events(const std::function<void(const DebugTraceState::WatchEvent&)>& each,
                                    uint32_t* dropped);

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
// The host-side list's part: what the server holds for the session.
const PsxStateRecord* debug_traces_session_records(size_t* count);
