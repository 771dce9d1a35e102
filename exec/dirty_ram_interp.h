/* MIPS R3000A interpreter for guest code that has no compiled counterpart, and the dispatcher
 * that decides when to run it (dirty RAM, the overlay region, render-pass spans, precise runs).
 * Generated code, BIOS modules and the scheduler call these entries on the emulation thread;
 * every guest state change goes through CPUState and the memory accessors. */
#ifndef PSX_EXEC_DIRTY_RAM_INTERP_H
#define PSX_EXEC_DIRTY_RAM_INTERP_H

#include <stdint.h>

#include "core/state_record.h"

#include "core/cpu_state.h"
#include "core/dirty_ram.h"
#include "exec/dirty_ram_interp_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- interpreter core ---- */
int exec_one_fetched_context(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next_pc,
                             int in_slot, uint32_t target, int taken);
int exec_one_fetched_inner(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next_pc,
                           uint32_t unpatched_word);
int exec_delay_slot(CPUState* cpu, uint32_t slot_pc, uint32_t target, int taken);

/* The branch whose delay slot is executing; exception entry reads it to set EPC and Cause BD/BT. */
typedef struct InterpDelaySlot {
    uint32_t slot_pc;
    uint32_t target;
    uint32_t taken;
    uint32_t active;
} InterpDelaySlot;

/* Enter the guest exception vector for a synchronous exception raised at `pc` (code = Cause
 * ExcCode). Commits the load delay, pushes SR, sets EPC (the branch's PC with Cause BD, and BT
 * when taken, if `pc` is the executing delay slot) and leaves cpu->pc at the vector. */
void interp_raise_exception(CPUState* cpu, uint32_t code, uint32_t pc, uint32_t badvaddr,
                            int set_badvaddr);

extern const uint8_t op_roles[64];
extern const uint8_t special_roles[64];


/* ---- dispatch (guest calls outside the BIOS) ---- */
int dirty_ram_dispatch(CPUState* cpu, uint32_t target, uint32_t ret);
int dispatch_nonlocal_call(CPUState* cpu, uint32_t target, uint32_t ret, uint32_t* next_pc);
int psx_call_contract(CPUState* cpu, uint32_t ret, uint32_t sp);
int is_local_dirty_target(uint32_t target);
int dirty_ram_word_looks_decodable(uint32_t word);
void dirty_ram_pc_table_game_load(void);
void dirty_ram_pc_table_preload(void* destination);
int dirty_ram_interp_is_active(void);
int psx_exec_phase(void);
/* Test reset: counters, flags, the entry-point table, bitmaps and cached switches. */
void dirty_ram_interp_reset(void);
const struct PsxStateRecord* dirty_ram_interp_state_records(size_t* count);





#define DIRTY_RAM_PC_TABLE_SIZE 262144u
#define DIRTY_RAM_GUARD_INSNS 1000000u
typedef struct DirtyRamPcEntry {
    uint32_t address;
    uint64_t dispatches;
    uint64_t instructions;
    uint64_t fresh_entries;
    uint32_t resident_crc;
    uint8_t resident_flag;
    uint32_t entry_ra;
} DirtyRamPcEntry;
/* The table entry of a physical address, or null when it has none. */
DirtyRamPcEntry* dirty_ram_pc_table_find(uint32_t phys);

/* Page whose execution bit the interpreter set last; whatever clears a page's bit forgets it
 * (a settle need not: the code it lets run forgets it where it clears one). */
/* Counts the interpreter's call-outs (settles); its run loop re-reads cached switches when it
 * has moved. */

/* ---- precise execution and interrupt timing ---- */

enum { PRECISE_EXIT_DISPATCHABLE = 1, PRECISE_EXIT_UNSUPPORTED = 2, PRECISE_EXIT_BAIL = 3,
       PRECISE_EXIT_LIMIT = 4 };
#define PRECISE_RUN_LIMIT 200000u

int precise_irq_deliverable(CPUState* cpu);
int psx_precise_irq_before_public(CPUState* cpu, uint32_t pc);
int psx_run_precise(CPUState* cpu);
int dirty_ram_pump_boundary(CPUState* cpu, uint32_t pc, int site);
uint64_t dirty_ram_irq_ambient_resync_after_restore(void);
/* Pump point bookkeeping shared by the dispatcher and the precise runner. */
void interp_note_pump_point(void);
uint64_t interp_insns_since_pump(void);
int interp_entry_poll_tick(void);

/* ---- checkpoints ---- */
typedef struct DirtyRamLdDelay {
    uint32_t reg;
    uint32_t value;
    uint32_t age;
    uint32_t armed;
} DirtyRamLdDelay;
#define DIRTY_RAM_CHECKPOINT_BYTES 36u
void dirty_ram_checkpoint_enter(uint32_t pc, int in_slot, uint32_t target, int taken);
void dirty_ram_checkpoint_leave(void);
uint32_t dirty_ram_checkpoint_pc(uint32_t pc);
uint32_t dirty_ram_checkpoint_write(uint8_t* buffer);
int dirty_ram_checkpoint_validate(const uint8_t* buffer, uint32_t size);
int dirty_ram_checkpoint_read(const uint8_t* buffer, uint32_t size);
int dirty_ram_checkpoint_resume_pending(void);
int dirty_ram_checkpoint_resume(CPUState* cpu);
/* Takes the pending checkpoint (in-slot, target, taken) and clears it; 0 when none pending. */
int dirty_ram_checkpoint_take(uint32_t* pc, int* in_slot, uint32_t* target, int* taken);
int dirty_ram_ld_delay_flush(CPUState* cpu);
void dirty_ram_ld_delay_discard(void);
void dirty_ram_ld_delay_save(DirtyRamLdDelay* record);
void dirty_ram_ld_delay_restore(const DirtyRamLdDelay* record);
/* The second load-delay slot is pending and not yet aged. */
int dirty_ram_ld_delay_second_pending(void);
void dirty_ram_checkpoint_reset(void);

/* ---- boundary probes and execution diagnostics ---- */
void dirty_ram_reentry_probe_note(uint32_t target);
int dirty_ram_re954_json(char* buffer, int size);
void dirty_ram_xprobe_call_note(CPUState* cpu, uint32_t target, uint32_t ret, int site);
void dirty_ram_xprobe_arm(int frame_trip, int stk_kb_trip, int warmup);
void dirty_ram_xprobe_watch_set(const char* text);
int dirty_ram_xprobe_watch_get(int index, uint32_t* out);
int dirty_ram_xprobe_watch_count(void);
int callret_armed(void);
void sd_watch(const char* name, CPUState* cpu, uint32_t pc, int result);
void dirty_ram_log_marker(uint32_t pc, uint32_t target, int kind);
void dirty_ram_probes_reset(void);
int dirty_ram_xprobe_json(char* buffer, int size);
/* Call/return trace entry: 24 words (cycle lo/hi, frame, JALR PC, target, r29, r31, r16, r19,
 * result code, end PC, end r31/r29/r16/r19/r2, bail, RFE-escape pending, escape reason,
 * in-exception, counters and their increases, current function). */
void interp_callret_begin(const CPUState* cpu, uint32_t pc, uint32_t target);
void interp_callret_end(const CPUState* cpu, uint32_t pc, uint32_t code);

/* ---- guest code spans for render passes ---- */
typedef struct DirtyRamSpanFailure {
    uint32_t reason, pc, start, end, link, detail;
    uint64_t instructions;
} DirtyRamSpanFailure;

// Where the interpreter stands between two host calls: run flags, delay slots, the pending
// cycles, the resume context of deliveries and span bounds. Rebuilt by every load and reset.
struct InterpState {
    int g_dirty_interp_active = 0;
    uint32_t g_dirty_interp_chain_target = 0;
    int g_nl_exit_code = 0;
    InterpDelaySlot cop0_slot = {};
    uint32_t g_interp_pending_cycles = 0;
    uint32_t g_interp_sb_mask = ~0u;
    uint8_t g_interp_sb_idle = 0;
    int g_interp_slot_exception = 0;
    int g_precise_mode = 0;
    int g_interp_boundary_in_progress = 0;
    uint64_t s_last_dirty_irq_pump_insns = 0;
    uint32_t s_interp_entry_poll = 0;  // the module's one private field
    int g_mixed_depth = 0;
    uint32_t s_span_lo = 0;
    uint32_t s_span_hi = 0;
    uint32_t g_dirty_safe_resume_pc = 0;
    int g_cosim_dirty_pump_site = 0;
};
// Where the interpreter stands, for reports and capture; the nesting a render pass saves and puts
// back around its guest call; the resume PC a delivery outside the run loop falls back to.
inline const InterpState& interp_state() { return g_interp; }
inline void interp_set_nesting(int mixed_depth, int active, int precise, uint32_t safe_resume_pc) {
    g_interp.g_mixed_depth = mixed_depth;
    g_interp.g_dirty_interp_active = active;
    g_interp.g_precise_mode = precise;
    g_interp.g_dirty_safe_resume_pc = safe_resume_pc;
}
inline void interp_set_safe_resume_pc(uint32_t pc) { g_interp.g_dirty_safe_resume_pc = pc; }

// Counters, last-refusal notes and probe rings of the interpreter, for reports.
struct InterpCounts {
    uint64_t g_dirty_ram_insns_run = 0;
    uint64_t g_dirty_ram_blocks_run = 0;
    uint64_t g_dirty_ram_native_handoffs = 0;
    uint64_t g_dirty_ram_aborts = 0;
    uint64_t g_dirty_ram_guard_yields = 0;
    uint64_t g_dirty_window_dispatches = 0;
    uint64_t g_dirty_ram_unsupported_midblock = 0;
    uint64_t g_dirty_pump_count = 0;
    uint64_t g_dirty_pump_max_gap_insns = 0;
    uint64_t g_async_rfe_fire_count = 0;
    uint64_t g_sentinel_reach_dirty = 0;
    uint64_t g_sentinel_reach_traps = 0;
    uint32_t g_sentinel_reach_async = 0;
    uint32_t g_dirty_ram_last_unsupported_entry = 0;
    uint32_t g_dirty_ram_last_unsupported_entry_ra = 0;
    uint32_t g_dirty_ram_last_unsupported_entry_sp = 0;
    uint64_t g_dirty_ram_last_unsupported_insns = 0;
    uint32_t g_dirty_ram_last_unsupported_pc = 0;
    uint32_t g_dirty_ram_last_unsupported_insn = 0;
    const char* g_dirty_ram_last_unsupported_reason = "";
    uint64_t g_pczero_count = 0;
    uint32_t g_pczero_addr = 0;
    uint32_t g_pczero_ra = 0;
    int g_pczero_in_exc = 0;
    uint32_t g_pczero_async_rfe = 0;
    uint32_t g_pczero_dirty_safe = 0;
    int g_unsupported_seen = 0;
    uint32_t g_unsupported_pc = 0;
    uint32_t g_unsupported_insn = 0;
    const char* g_unsupported_reason = "";
    uint64_t g_mod_slot_redirects_undone = 0;  // instruction hooks that moved the PC in a delay slot
    uint64_t g_slice_irq_taken = 0;
    uint64_t g_slice_fired = 0;
    uint64_t g_sd_nd_in_exception = 0;
    uint64_t g_sd_nd_cooldown = 0;
    uint64_t g_sd_nd_taken = 0;
    uint64_t g_sd_nd_declined_by_check = 0;
    uint32_t g_sd_nd_first_inexc_pc = 0;
    uint32_t g_sd_nd_first_cooldown_pc = 0;
    uint32_t g_sd_nd_first_declined_pc = 0;
    uint32_t g_slice_last_block = 0;
    uint32_t g_slice_last_first_pc = 0;
    uint32_t g_slice_last_first_insn = 0;
    uint32_t g_slice_last_committed = 0;
    uint32_t g_slice_last_istat = 0;
    uint32_t g_slice_last_imask = 0;
    uint32_t g_slice_last_sr = 0;
    uint32_t g_slice_exit_pc = 0;
    uint32_t g_slice_exit_reason = 0;
    uint32_t g_slice_exit_iter = 0;
    uint32_t g_slice_exit_want = 0;
    uint32_t g_slice_exit_dispatchable = 0;
    uint32_t g_slice_exit_in_text = 0;
    uint32_t g_slice_exit_dirty = 0;
    uint32_t g_callret_lo = 0;
    uint32_t g_callret_hi = 0;
    uint64_t g_callret_seq = 0;
    uint32_t g_callret_ring[64][24] = {};
    uint64_t g_dirty_ram_insn_log_seq = 0;
    int g_insn_log_frozen = 0;
};
// The counts as they stand, for reports and the debug server; the two things others may set:
// the instruction log's freeze and the call/return watch window (hi <= lo: disarmed; the ring
// starts again).
inline const InterpCounts& interp_counts() { return g_interp_counts; }
inline void interp_set_insn_log_frozen(int frozen) { g_interp_counts.g_insn_log_frozen = frozen; }
inline void interp_set_callret_window(uint32_t lo, uint32_t hi) {
    g_interp_counts.g_callret_lo = lo;
    g_interp_counts.g_callret_hi = hi;
    g_interp_counts.g_callret_seq = 0;
}

struct InterpFlushedRun {
    uint32_t page, from, to, drops;
};
// An empty run.
constexpr InterpFlushedRun kInterpFlushedNone = {0, 4, 0, 0};
// The entry-point table: dropped by a reset and rebuilt as code runs. Kept apart from the cache
// below, whose defaults are not all 0, so that its 12 MB of zeros stay out of every executable.
struct InterpPcTable {
    DirtyRamPcEntry g_dirty_ram_pc_table[DIRTY_RAM_PC_TABLE_SIZE] = {};
};
inline const InterpPcTable& interp_pc_table() { return g_interp_pc_table; }
// The RAM pointer and the switches read on first use.
struct InterpCache {
    uint8_t* g_interp_ram = nullptr;
    int g_interp_load_delay_on = -1;
    uint32_t g_interp_poll_proof = 0;
    // The run of pending marks a timed load's settle wrote last, and the drop count then (none
    // kept: kInterpFlushedNone).
    InterpFlushedRun g_interp_flushed = kInterpFlushedNone;
};
// The records of the checkpoint and span files, for the interpreter's entry in the machine list.
PsxStateRecord dirty_ram_checkpoint_record(void);
PsxStateRecord interp_span_record(void);
// 0 the probe switches and frame marks, 1 the probe rings.
PsxStateRecord interp_probes_record(int which);
int dirty_ram_run_span(CPUState* cpu, uint32_t start, uint32_t end, uint32_t budget);
void dirty_ram_span_get(uint32_t* lo, uint32_t* hi);
void dirty_ram_span_set(uint32_t lo, uint32_t hi);
void dirty_ram_span_last_failure(DirtyRamSpanFailure* out);
/* Physical `pc` lies inside the active span. */
static inline int interp_in_span(uint32_t phys) { return phys >= g_interp.s_span_lo && phys < g_interp.s_span_hi; }

#ifdef __cplusplus
}

#endif

#endif
