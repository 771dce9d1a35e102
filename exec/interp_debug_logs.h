/* The RAM interpreter's last-event logs, instruction-log gate, instruction freeze and register
 * watches, as the debug server arms and reads them. Least form: the interpreter does not fill the
 * logs, count dispatches to the freeze address or take the register snapshots yet, so the log
 * counters stay 0 and every snapshot stays invalid; only what the debug server sets is kept. */
#ifndef PSX_EXEC_INTERP_DEBUG_LOGS_H
#define PSX_EXEC_INTERP_DEBUG_LOGS_H

#include <stddef.h>
#include <stdint.h>

#include "exec/interp_debug_logs_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DirtyRamInsnLog {
    uint64_t seq;
    uint32_t pc, insn, next_pc, target, before_s0, after_s0, sp, ra, v0, v1, a0, a1, a2, a3, t0, t1, t2, at, k0, k1,
        current_tcb, task_ptr, task_mode, task_submode, frame;
    uint8_t transferred;
} DirtyRamInsnLog;
typedef struct DirtyRamBlockLog {
    uint64_t seq;
    uint32_t target, ra, a0, a1, a2, a3, t0, t1, t2, sp, frame;
} DirtyRamBlockLog;
typedef struct DirtyRamFlowLog {
    uint64_t seq;
    uint32_t pc, target, ra, a0, a1, a2, a3, sp, frame;
} DirtyRamFlowLog;

/* The instruction log's count is g_interp_counts.g_dirty_ram_insn_log_seq and its frozen flag
 * g_interp_counts.g_insn_log_frozen (dirty_ram_interp.h). */
typedef struct InterpDebugLogs {
    DirtyRamInsnLog g_dirty_ram_insn_log;
    DirtyRamBlockLog g_dirty_ram_block_log;
    uint64_t g_dirty_ram_block_log_seq;
    DirtyRamFlowLog g_dirty_ram_flow_log;
    uint64_t g_dirty_ram_flow_log_seq;
    uint32_t g_insn_gate_lo, g_insn_gate_hi;
    uint32_t g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count;
    uint32_t g_insn_freeze_on_target;
    int g_freeze_snap_valid;
    uint32_t g_freeze_snap_pc, g_freeze_snap_insn, g_freeze_snap_tcb, g_freeze_snap_gpr[32];
    uint32_t g_ra_load_watch;
    int g_ra_load_snap_valid;
    uint32_t g_ra_load_snap_pc, g_ra_load_snap_insn, g_ra_load_snap_before_ra, g_ra_load_snap_srcaddr, g_ra_load_snap_gpr[32];
    uint32_t g_s3_smear_lo, g_s3_smear_hi, g_s3_smear_excl;
    int g_s3_smear_valid;
    uint32_t g_s3_smear_pc, g_s3_smear_insn, g_s3_smear_old, g_s3_smear_new, g_s3_smear_tgt, g_s3_smear_frame;
} InterpDebugLogs;
// The logs and watches as they stand (the debug server's reports), and the watches it arms.
static inline const InterpDebugLogs* interp_debug_logs(void) { return &g_interp_debug; }
static inline void interp_debug_set_insn_gate(uint32_t lo, uint32_t hi) {
    g_interp_debug.g_insn_gate_lo = lo;
    g_interp_debug.g_insn_gate_hi = hi;
}
// Freezes the instruction log at the nth execution of `addr` (counting from now).
static inline void interp_debug_arm_insn_freeze(uint32_t addr, uint32_t nth) {
    g_interp_debug.g_insn_freeze_addr = addr;
    g_interp_debug.g_insn_freeze_nth = nth;
    g_interp_debug.g_insn_freeze_count = 0;
}
// Freezes it at the first call to `target`, with a fresh register snapshot.
static inline void interp_debug_arm_freeze_target(uint32_t target) {
    g_interp_debug.g_insn_freeze_on_target = target;
    g_interp_debug.g_freeze_snap_valid = 0;
}
static inline void interp_debug_arm_ra_load_watch(uint32_t value) {
    g_interp_debug.g_ra_load_watch = value;
    g_interp_debug.g_ra_load_snap_valid = 0;
}
static inline void interp_debug_arm_s3_smear(uint32_t lo, uint32_t hi, uint32_t excl) {
    g_interp_debug.g_s3_smear_lo = lo;
    g_interp_debug.g_s3_smear_hi = hi;
    g_interp_debug.g_s3_smear_excl = excl;
    g_interp_debug.g_s3_smear_valid = 0;
}

void interp_debug_logs_reset(void);
const struct PsxStateRecord* interp_debug_logs_state_records(size_t* count);

#ifdef __cplusplus
}
#endif

#endif
