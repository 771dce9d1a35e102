// Debug trace recorders: the entry points through which the dispatcher, the memory map, the BIOS
// layer and the frame loop leave traces for the debug server's queries and the freeze dumps — a
// per-frame history of CPU and device state (allocated when the server starts), rings of
// dispatches to addresses without code and of BIOS calls, one recorded frame of RAM reads, byte
// watchpoints, the cycle watch and the one-shot dirty-code break. Emulation thread only. The debug
// server above reads them and reaches back down only through DebugServerLinks.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <cstring>

struct CPUState;
struct PsxStateRecord;

constexpr uint32_t kFrameHistory = 36000;
constexpr uint32_t kRecMax = 400000;

// One frame of the history, 920 bytes at fixed offsets.
struct FrameHistoryRecord {
    uint32_t frame;
    int32_t verify;      // -1: not verified
    int32_t diff_count;
    uint32_t gpr[32];
    uint32_t hi, lo, sr, cause, epc, i_stat, i_mask;
    uint16_t disp_x, disp_y, disp_w, disp_h;
    uint8_t disp_off, pad0;
    uint16_t pad_word, sio_stat, sio_ctrl;
    uint32_t dispatch_count;
    uint32_t pad1;
    uint64_t host_frame;
    uint8_t zero0[32];
    char last_func[32];
    uint32_t snap_addr[4];
    uint8_t snap[4][128];
    uint8_t zero1[128];
};
static_assert(sizeof(FrameHistoryRecord) == 920, "frame history record layout");
static_assert(offsetof(FrameHistoryRecord, disp_x) == 168 && offsetof(FrameHistoryRecord, pad_word) == 178 &&
                  offsetof(FrameHistoryRecord, host_frame) == 192 && offsetof(FrameHistoryRecord, last_func) == 232 &&
                  offsetof(FrameHistoryRecord, snap) == 280,
              "frame history offsets");

struct UnknownDispatchEntry {
    uint64_t seq;
    uint32_t addr, phys, ra, a0, a1, frame;
};
struct BiosCallEntry {
    uint64_t seq;
    uint32_t table, index, func, a0, a1, a2, a3, ra, cur_func, frame;
    uint8_t in_exc;
};
// kind 0 "ramw", 1 "spw", 2 "mmiow", 3 "mmior", 4 "ramr".
struct RecordedAccess {
    uint8_t kind;
    uint32_t addr, value, pc, ra;
    uint64_t cycle;
};
static_assert(sizeof(RecordedAccess) == 32, "recorded access layout");

// One frame's fingerprint: running hashes and counts of guest activity, and the cycle counter.
constexpr uint32_t kFpRing = 32768;
struct FingerprintEntry {
    uint32_t frame;
    uint64_t fp[9];  // wr, pc, wc, ws, mmio, mc, sp, sc, qc
    uint64_t cycle;
};

// What the recorders and the session commands keep (the rings are allocated apart).
struct DebugRecorderState {
    uint64_t history_count = 0;
    uint64_t unknown_seq = 0, bioscall_seq = 0;
    uint32_t unknown_unique_count = 0, bioscall_unique_count = 0;
    int64_t rec_frame = -1;
    uint32_t rec_count = 0, rec_overflow = 0;
    uint32_t rwatch_lo = 0, rwatch_hi = 0;
    uint32_t snapshot_addrs[4] = {};
    int snapshot_active[4] = {};
    struct Watchpoint {
        uint32_t addr;
        uint8_t last;
        uint32_t active;
    } watchpoints[8] = {};
    // Cycle watch: anchor and optional end (physical), hits wanted and taken, the open region.
    struct CycleWatch {
        int armed;
        uint32_t anchor_raw, end_raw;  // as requested
        uint32_t anchor, end, max_hits, hits;
        int in_region;
        uint64_t region_start;
        uint32_t last_phys;
        uint64_t last_cycle;
        int seen;
    } cyc = {};
    struct CycleHit {
        uint32_t index, phys;
        uint64_t cycles;
    } cyc_ring[1024] = {};
    // Dirty break: armed window, hits and what the one hit captured.
    struct DirtyBreak {
        int armed;
        uint32_t lo, hi, hits;
        uint32_t target, ra, a0, a1, a2, a3, sp;
        uint64_t frame;
    } dirty = {};
    int fp_reset_on_load = 0;
    uint64_t fp_head = 0, fp_total = 0;
    int fmv_quiet = 0;
    uint32_t last_fn_entry = 0;
};
// The recorders as they stand (the debug server's reports), and the changes its commands make.
const DebugRecorderState& debug_recorders();
void debug_rec_arm_footprint_reset_on_load();
void debug_rec_set_snapshot(unsigned slot, uint32_t addr);
// Records frame `frame` from scratch (below zero: none).
void debug_rec_record_frame(int64_t frame);
// A write watch on `addr` whose byte reads `now`: the slot taken, or -1 when all are.
int debug_rec_watch_add(uint32_t addr, uint8_t now);
// Drops the watch on `addr`; false when there is none.
bool debug_rec_watch_remove(uint32_t addr);
void debug_rec_disarm_dirty_break();
void debug_rec_clear_cycle_hits();
// Disarms the cycle watch and forgets its window and hits.
void debug_rec_clear_cycle_watch();

extern "C" {
// Frame recorder: returns 1 when it advanced the host frame counter (the frame loop advances it
// itself otherwise).
int debug_server_record_frame(void);
int debug_server_set_fmv_quiet(int on);
int debug_server_fmv_quiet(void);

void debug_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
// Copies the entry at index mod 65,536; 0 when the ring was never written.
int crash_trace_unknown_get(UnknownDispatchEntry* out, uint64_t index);
uint64_t crash_trace_unknown_seq_get(void);
void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra);
const BiosCallEntry* debug_bioscall_get(uint64_t seq);
// The call-entry stack profile, which holds nothing in this build; returns the length.
int ce_profile_json(char* buffer, size_t size);

void debug_server_trace_ram_read_watch(uint32_t addr, uint32_t value);
// The recorded frame's accesses (null before the first).
const RecordedAccess* debug_recorded_accesses(void);
void debug_server_log_call_entry_fn(uint32_t pc);


void debug_server_check_watchpoints(void);
int debug_server_dirty_break_maybe_pause(uint32_t addr, const struct CPUState* cpu);
// Arms the cycle watch (end 0: none; hits clamped to 1..1,024) and the dirty break.
void debug_cycle_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits);
void debug_dirty_break_arm(uint32_t lo, uint32_t hi);
int debug_server_note_savestate_loaded(void);

// The frame history (null before the server started) and the record of frame f when held.
const FrameHistoryRecord* debug_frame_history(void);
const FrameHistoryRecord* debug_frame_history_get(uint64_t frame);
// The fingerprint ring (kFpRing records at fp_head order; null before the first frame recorded).
const FingerprintEntry* debug_fingerprint_ring(void);
// Counts held for the unknown-dispatch distinct table of a physical address (tests, reports).
uint64_t debug_unknown_unique_hits(uint32_t phys);
// The distinct target with the greatest count (the lowest slot on a tie), its count then set to
// 0; 0 when none is left. The summary of unknown_dispatch_log lists targets by falling count so.
int debug_unknown_summary_take(uint32_t* phys, uint64_t* count);
// Refills the distinct-target table from the last 65,536 unknown dispatches of the ring.
void debug_unknown_rebuild(void);
uint64_t debug_bioscall_unique_hits(uint32_t table, uint32_t index);
// Slot `slot` (0..2,047) of the distinct-call table: 1 with its call and count, 0 when empty.
int debug_bioscall_unique_slot(uint32_t slot, uint32_t* table, uint32_t* index, uint64_t* count);

// Start of the server: the arming variables (PSX_RECORD_FRAME, PSX_READ_WATCH, PSX_CYC_WATCH,
// PSX_CYC_WATCH_N, PSX_FNTRACE_ARM), then the history allocated and the watch and snapshot slots
// cleared.
void debug_recorders_arm_from_env(void);
void debug_recorders_server_start(void);
void debug_recorders_set_read_watch(uint32_t lo, uint32_t hi);
// Machine reset of the recorders' state (the rings empty, the history kept allocated).
void debug_recorders_reset(void);

// Stores the CPU record the recorders, the trace stores and the server's commands read, and
// installs the guest cycle profiler; returns its period. Called by start-up in every run, server
// or not.
uint32_t debug_server_set_cpu(struct CPUState* cpu);
struct CPUState* debug_server_cpu(void);
uint32_t debug_guest_ra(void);
uint32_t debug_guest_sp(void);

// What the recorders, the trace stores and the freeze dumps reach of the debug server, which sits
// above them: one table the server fills when it joins the machine's state list
// (debug_server_state_register). An empty slot is a program without the server: no display ring
// to record or empty, no input route to tell, no stall or drop counted.
typedef struct DebugServerLinks {
    void (*display_ring_record)(uint32_t frame);
    void (*display_ring_reset)(void);
    int (*route_state_loaded)(void);
    uint64_t (*tcp_stall_ms)(void);
    uint64_t (*tcp_drops)(void);
} DebugServerLinks;
// Replaces the whole table (null: empty).
void debug_server_links_set(const DebugServerLinks* links);
const PsxStateRecord* debug_recorders_state_records(size_t* count);
// The host-side list's part: what the server holds for the session.
const PsxStateRecord* debug_recorders_session_records(size_t* count);
}
