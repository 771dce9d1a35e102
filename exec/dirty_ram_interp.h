/* MIPS R3000A interpreter for guest code that has no compiled counterpart, and the dispatcher
 * that decides when to run it (dirty RAM, the overlay region, render-pass spans, precise runs).
 * Generated code, BIOS modules and the scheduler call these entries on the emulation thread;
 * every guest state change goes through CPUState and the memory accessors. */
#ifndef PSX_EXEC_DIRTY_RAM_INTERP_H
#define PSX_EXEC_DIRTY_RAM_INTERP_H

#include <stdint.h>

#include "core/cpu_state.h"
#include "core/dirty_ram.h"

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
extern InterpDelaySlot cop0_slot;

/* Enter the guest exception vector for a synchronous exception raised at `pc` (code = Cause
 * ExcCode). Commits the load delay, pushes SR, sets EPC (the branch's PC with Cause BD, and BT
 * when taken, if `pc` is the executing delay slot) and leaves cpu->pc at the vector. */
void interp_raise_exception(CPUState* cpu, uint32_t code, uint32_t pc, uint32_t badvaddr,
                            int set_badvaddr);

extern const uint8_t op_roles[64];
extern const uint8_t special_roles[64];

extern int g_unsupported_seen;
extern uint32_t g_unsupported_pc;
extern uint32_t g_unsupported_insn;
extern const char* g_unsupported_reason;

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

extern int g_dirty_interp_active;
extern uint32_t g_dirty_interp_chain_target;
extern int g_nl_exit_code;

extern uint64_t g_dirty_ram_insns_run;
extern uint64_t g_dirty_ram_blocks_run;
extern uint64_t g_dirty_ram_native_handoffs;
extern uint64_t g_dirty_ram_aborts;
extern uint64_t g_dirty_ram_guard_yields;
extern uint64_t g_dirty_window_dispatches;
extern uint64_t g_dirty_ram_unsupported_midblock;
extern uint64_t g_dirty_pump_count;
extern uint64_t g_dirty_pump_max_gap_insns;
extern uint64_t g_async_rfe_fire_count;
extern uint64_t g_sentinel_reach_dirty;
extern uint64_t g_sentinel_reach_traps;
extern uint32_t g_sentinel_reach_async;

extern uint32_t g_dirty_ram_last_unsupported_entry;
extern uint32_t g_dirty_ram_last_unsupported_entry_ra;
extern uint32_t g_dirty_ram_last_unsupported_entry_sp;
extern uint64_t g_dirty_ram_last_unsupported_insns;
extern uint32_t g_dirty_ram_last_unsupported_pc;
extern uint32_t g_dirty_ram_last_unsupported_insn;
extern const char* g_dirty_ram_last_unsupported_reason;

extern uint64_t g_pczero_count;
extern uint32_t g_pczero_addr;
extern uint32_t g_pczero_ra;
extern int g_pczero_in_exc;
extern uint32_t g_pczero_async_rfe;
extern uint32_t g_pczero_dirty_safe;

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
extern DirtyRamPcEntry g_dirty_ram_pc_table[DIRTY_RAM_PC_TABLE_SIZE];
/* The table entry of a physical address, or null when it has none. */
DirtyRamPcEntry* dirty_ram_pc_table_find(uint32_t phys);

/* The execution and dispatch marks, the page the interpreter marked last and the settle count
 * are fields of g_dirty_ram_marks (core/dirty_ram.h). */

/* ---- precise execution and interrupt timing ---- */
extern int g_precise_mode;
extern int g_interp_boundary_in_progress;
extern uint64_t g_slice_irq_taken;
extern uint64_t g_slice_fired;  // slices the scheduler fired: nothing counts them yet, so 0
extern uint64_t g_sd_nd_in_exception, g_sd_nd_cooldown, g_sd_nd_taken, g_sd_nd_declined_by_check;
extern uint32_t g_sd_nd_first_inexc_pc, g_sd_nd_first_cooldown_pc, g_sd_nd_first_declined_pc;
extern uint32_t g_slice_last_block, g_slice_last_first_pc, g_slice_last_first_insn;
extern uint32_t g_slice_last_committed, g_slice_last_istat, g_slice_last_imask, g_slice_last_sr;
extern uint32_t g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter, g_slice_exit_want;
extern uint32_t g_slice_exit_dispatchable, g_slice_exit_in_text, g_slice_exit_dirty;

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
extern uint32_t g_dirty_safe_resume_pc;
extern int g_cosim_dirty_pump_site;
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
extern uint32_t g_callret_lo, g_callret_hi;
extern uint64_t g_callret_seq;
extern int g_mixed_depth;
/* Call/return trace entry: 24 words (cycle lo/hi, frame, JALR PC, target, r29, r31, r16, r19,
 * result code, end PC, end r31/r29/r16/r19/r2, bail, RFE-escape pending, escape reason,
 * in-exception, counters and their increases, current function). */
extern uint32_t g_callret_ring[64][24];
void interp_callret_begin(const CPUState* cpu, uint32_t pc, uint32_t target);
void interp_callret_end(const CPUState* cpu, uint32_t pc, uint32_t code);

/* ---- guest code spans for render passes ---- */
typedef struct DirtyRamSpanFailure {
    uint32_t reason, pc, start, end, link, detail;
    uint64_t instructions;
} DirtyRamSpanFailure;
int dirty_ram_run_span(CPUState* cpu, uint32_t start, uint32_t end, uint32_t budget);
void dirty_ram_span_get(uint32_t* lo, uint32_t* hi);
void dirty_ram_span_set(uint32_t lo, uint32_t hi);
void dirty_ram_span_last_failure(DirtyRamSpanFailure* out);
extern uint32_t s_span_lo, s_span_hi;
/* Physical `pc` lies inside the active span. */
static inline int interp_in_span(uint32_t phys) { return phys >= s_span_lo && phys < s_span_hi; }

#ifdef __cplusplus
}
#endif

#endif
