// Precise execution: the deliverability test at instruction boundaries, the precise run that
// interprets until compiled code may resume, and the interpreter's interrupt pumps. Precise
// slices, the faithful GPU mode and checkpoint resumes call it on the emulation thread.
#include "core/interrupts.h"
#include "exec/dirty_ram_interp.h"
#include "exec/interp_internal.h"
#include "exec/irq_delivery.h"
#include "exec/traps.h"
#include "core/dirty_ram.h"
#include "core/kernel_patch_ranges.h"
#include "core/psx_ram_geometry.h"
#include "core/fatal_stop.h"
#include "core/psx_video_timing.h"
#include "exec/exec_hooks.h"
#include "exec/psx_bios_backend.h"
#include "exec/scheduler_internal.h"


namespace {
}  // namespace

// The counters and their first-PC fields are cleared together because deliverable_at stores a PC
// when it finds the matching counter at zero; clearing one without the other would keep a stale PC
// or lose the next one.
void interp_precise_reset(void) {
    g_interp.g_precise_mode = g_interp.g_interp_boundary_in_progress = 0;
    g_interp_counts.g_slice_irq_taken = g_interp_counts.g_sd_nd_in_exception = g_interp_counts.g_sd_nd_cooldown = g_interp_counts.g_sd_nd_taken = g_interp_counts.g_sd_nd_declined_by_check = 0;
    g_interp_counts.g_sd_nd_first_inexc_pc = g_interp_counts.g_sd_nd_first_cooldown_pc = g_interp_counts.g_sd_nd_first_declined_pc = 0;
    g_interp_counts.g_slice_last_block = g_interp_counts.g_slice_last_first_pc = g_interp_counts.g_slice_last_first_insn = 0;
    g_interp_counts.g_slice_last_committed = g_interp_counts.g_slice_last_istat = g_interp_counts.g_slice_last_imask = g_interp_counts.g_slice_last_sr = 0;
    g_interp_counts.g_slice_exit_pc = g_interp_counts.g_slice_exit_reason = g_interp_counts.g_slice_exit_iter = g_interp_counts.g_slice_exit_want = 0;
    g_interp_counts.g_slice_exit_dispatchable = g_interp_counts.g_slice_exit_in_text = g_interp_counts.g_slice_exit_dirty = 0;
    g_interp.s_last_dirty_irq_pump_insns = 0;
    g_interp.s_interp_entry_poll = 0;
}

namespace {

// Returns 1 when an interrupt could be taken now. The pc argument does not affect the answer; it
// is there for the statistics of refused deliveries.
int deliverable_at(CPUState* cpu, uint32_t pc) {
    interp_settle_cycles();
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    // Software interrupts: the two low Cause request bits, kept where the matching SR mask bits
    // are set.
    uint32_t soft = cpu->cop0[PSX_COP0_CAUSE] & sr & 0x300u;
    uint32_t hard = interrupts_pending();
    if (!soft && !hard) return 0;
    // SR bit 0 is the global enable and 0x400 unmasks the hardware line. With SR 0x401 a hardware
    // request passes; with SR 0x001 it is refused; with SR 0x101 and Cause 0x100, soft is 0x100
    // and passes without the 0x400 bit.
    if (!(sr & 1) || (!(sr & 0x400u) && !soft)) return 0;
    if (psx_get_in_exception()) {
        // The mode test short-circuits the increment, so precise runs leave these statistics
        // alone. The post-increment yields 0 once after a reset, which is when the PC is kept.
        if (!g_interp.g_precise_mode && g_interp_counts.g_sd_nd_in_exception++ == 0) g_interp_counts.g_sd_nd_first_inexc_pc = pc;
        return 0;
    }
    if (psx_interrupt_cooldown_active()) {
        if (!g_interp.g_precise_mode && g_interp_counts.g_sd_nd_cooldown++ == 0) g_interp_counts.g_sd_nd_first_cooldown_pc = pc;
        return 0;
    }
    return 1;
}

// Delivery inside a precise run (site 7). Returns the PC execution continues at.
uint32_t precise_deliver(CPUState* cpu, uint32_t pc) {
    cpu->pc = pc;
    g_interp_counts.g_slice_last_committed = pc;
    g_interp_counts.g_slice_last_istat = interrupts_stat();
    g_interp_counts.g_slice_last_imask = interrupts_mask();
    g_interp_counts.g_slice_last_sr = cpu->cop0[PSX_COP0_SR];
    int saved_site = g_interp.g_cosim_dirty_pump_site;
    g_interp.g_cosim_dirty_pump_site = 7;
    // Holds the resume PC for the duration of the check and is zero again afterwards.
    g_interp.g_dirty_safe_resume_pc = pc;
    interp_note_pump_point();
    psx_check_interrupts(cpu);
    g_interp.g_dirty_safe_resume_pc = 0;
    g_interp.g_cosim_dirty_pump_site = saved_site;
    ++g_interp_counts.g_slice_irq_taken;
    // Zero is not taken as an address here: execution goes on at the interrupted PC. cpu->pc is
    // still zero at that point, so the caller must carry on from the return value.
    if (cpu->pc == 0) {
        ++g_interp_counts.g_async_rfe_fire_count;
        return pc;
    }
    return cpu->pc;
}
}  // namespace

void interp_note_pump_point(void) { g_interp.s_last_dirty_irq_pump_insns = g_interp_counts.g_dirty_ram_insns_run; }
uint64_t interp_insns_since_pump(void) { return g_interp_counts.g_dirty_ram_insns_run - g_interp.s_last_dirty_irq_pump_insns; }
// True on the 64th call, the 128th and so on. A reset or a restore starts a new group of 64.
int interp_entry_poll_tick(void) { return (++g_interp.s_interp_entry_poll & 63) == 0; }

int precise_irq_deliverable(CPUState* cpu) { return deliverable_at(cpu, cpu->pc); }

int psx_precise_irq_before_public(CPUState* cpu, uint32_t pc) {
    return deliverable_at(cpu, pc) && psx_irq_opcode_eligible(pc);
}

// The poll phase and the pump distance are not carried over a restore: both start afresh from the
// instruction count now in the record, which makes interp_insns_since_pump return 0.
uint64_t dirty_ram_irq_ambient_resync_after_restore(void) {
    g_interp.s_interp_entry_poll = 0;
    g_interp.s_last_dirty_irq_pump_insns = g_interp_counts.g_dirty_ram_insns_run;
    return g_interp.s_last_dirty_irq_pump_insns;
}

// Returns nonzero when the caller must stop interpreting at pc: a call bail is set, delivery moved
// the guest elsewhere, or a deferred switch is due at site 1. Zero means continue at pc.
int dirty_ram_pump_boundary(CPUState* cpu, uint32_t pc, int site) {
    // Noted before the early return, so a quiet boundary also restarts the pump distance.
    interp_note_pump_point();
    cpu->pc = pc;  // the delivery sees the boundary as the interrupted PC
    if (interp_irq_quiet(cpu)) return g_scheduler.g_psx_call_bail ? 1 : 0;
    if (!psx_interrupts_checked_at_current_cycle(pc)) {
        // Saved and put back rather than cleared, so that a boundary reached inside another
        // delivery leaves the outer values intact.
        uint32_t saved_resume = g_interp.g_dirty_safe_resume_pc;
        int saved_site = g_interp.g_cosim_dirty_pump_site;
        g_interp.g_dirty_safe_resume_pc = pc;
        g_interp.g_cosim_dirty_pump_site = site;
        interp_settle_cycles();
        psx_check_interrupts(cpu);
        g_interp.g_dirty_safe_resume_pc = saved_resume;
        g_interp.g_cosim_dirty_pump_site = saved_site;
    }
    if (g_scheduler.g_psx_call_bail) return 1;
    // As in precise_deliver, a zero PC counts as a completed return to pc. Otherwise the addresses
    // are compared without their segment bits, so 0x80010000 and 0x00010000 are the same place and
    // do not end the run.
    if (cpu->pc == 0 && pc != 0) ++g_interp_counts.g_async_rfe_fire_count;
    else if (((cpu->pc ^ pc) & 0x1FFFFFFFu) != 0) return 1;
    // Puts back the caller's own form of the address, after a zero PC or a mirror of it.
    cpu->pc = pc;
    if (site != 1) return 0;
    return psx_defer_switch_pending() && !psx_get_in_exception();
}

// Interprets from cpu->pc until a reason to stop arises and leaves the resume address in cpu->pc.
// At most one delivery is made per run. The mode, phase and active flag are saved and restored, so
// runs can nest; the return value is the active flag found on entry.
int psx_run_precise(CPUState* cpu) {
    const int saved_precise = g_interp.g_precise_mode, saved_phase = cpu_exec_phase(), saved_active = g_interp.g_dirty_interp_active;
    g_interp.g_precise_mode = g_interp.g_dirty_interp_active = 1;
    cpu_set_exec_phase(1);
    uint32_t pc = cpu->pc;
    ++g_interp_counts.g_slice_last_block;
    g_interp_counts.g_slice_last_first_pc = pc;
    g_interp_counts.g_slice_last_first_insn = interp_fetch(cpu, pc);
    g_interp_counts.g_slice_exit_pc = g_interp_counts.g_slice_exit_reason = g_interp_counts.g_slice_exit_iter = g_interp_counts.g_slice_exit_want = 0;
    g_interp_counts.g_slice_exit_dispatchable = g_interp_counts.g_slice_exit_in_text = g_interp_counts.g_slice_exit_dirty = 0;

    uint32_t cp_pc, cp_target;
    int cp_slot, cp_taken;
    // The cp_ values are read after the take succeeds. If the checkpoint lies in a delay slot, pc
    // is the slot, and it must finish with its branch before an interrupt is tested. For a slot at
    // 0x80010004, a taken branch goes on at cp_target, an untaken one at 0x80010008.
    if (dirty_ram_checkpoint_take(&cp_pc, &cp_slot, &cp_target, &cp_taken) && cp_slot) {
        if (exec_delay_slot(cpu, pc, cp_target, cp_taken)) pc = cpu->pc;
        else pc = cp_taken ? cp_target : pc + 4;
        cpu->pc = pc;
    }

    uint32_t reason = 0, n = 0;
    // Set once a delivery has happened. From then on no further interrupt is tested, and a
    // dispatchable PC ends the run even when reached by falling through; before that, it must be
    // reached by a transfer.
    bool seen = false;
    if (precise_irq_deliverable(cpu)) {
        pc = precise_deliver(cpu, pc);
        seen = true;
        // Can end the run with no instruction interpreted, so the exit count is 0.
        if (cpu->delay_reg == 0 && psx_is_dispatchable(pc)) reason = PRECISE_EXIT_DISPATCHABLE;
    }
    while (!reason) {
        // Cleared before the instruction so that the test below speaks of this one alone.
        g_interp_counts.g_unsupported_seen = 0;
        sd_watch("dirty_irq_before", cpu, pc, -1);
        uint32_t next = pc + 4;
        // A nonzero result means the next address is in cpu->pc; zero means it is in next. A
        // faulting fetch skips execution and counts as a transfer.
        int res = interp_fetch_faults(cpu, pc) ? 1 : exec_one_fetched_context(cpu, pc, interp_fetch(cpu, pc), &next, 0, 0, 0);
        ++g_interp_counts.g_dirty_ram_insns_run;
        if (g_interp_counts.g_unsupported_seen) {
            // An unsupported instruction leaves before ++n, so it is missing from the exit count
            // though it is in g_dirty_ram_insns_run. A transfer to zero is replaced by the
            // recorded PC of that instruction.
            pc = res ? cpu->pc : next;
            if (res && pc == 0) pc = g_interp_counts.g_unsupported_pc;
            reason = PRECISE_EXIT_UNSUPPORTED;
            break;
        }
        pc = res ? cpu->pc : next;
        ++n;
        if (seen) {
            cpu->pc = pc;
            if (g_scheduler.g_psx_call_bail) reason = PRECISE_EXIT_BAIL;
            else if (cpu->delay_reg == 0 && psx_is_dispatchable(pc)) reason = PRECISE_EXIT_DISPATCHABLE;
        } else if (precise_irq_deliverable(cpu)) {
            pc = precise_deliver(cpu, pc);
            seen = true;
            if (g_scheduler.g_psx_call_bail) reason = PRECISE_EXIT_BAIL;
            else if (cpu->delay_reg == 0 && psx_is_dispatchable(pc)) reason = PRECISE_EXIT_DISPATCHABLE;
        } else {
            cpu->pc = pc;
            if (g_scheduler.g_psx_call_bail) reason = PRECISE_EXIT_BAIL;
            else if (res && cpu->delay_reg == 0 && psx_is_dispatchable(pc)) reason = PRECISE_EXIT_DISPATCHABLE;
        }
        if (!reason && n >= PRECISE_RUN_LIMIT) reason = PRECISE_EXIT_LIMIT;
    }
    interp_settle_cycles();
    cpu->pc = pc;
    g_interp_counts.g_slice_exit_pc = pc;
    g_interp_counts.g_slice_exit_reason = reason;
    g_interp_counts.g_slice_exit_iter = n;
    g_interp_counts.g_slice_exit_want = reason == PRECISE_EXIT_DISPATCHABLE || reason == PRECISE_EXIT_BAIL;
    psx_publish_note(9, pc, g_interp_counts.g_slice_last_first_pc);
    // Tested again at the final PC, independently of the reason: a run stopped by the limit on a
    // dispatchable address reached by falling through reports 1 here.
    g_interp_counts.g_slice_exit_dispatchable = cpu->delay_reg == 0 && psx_is_dispatchable(pc);
    g_interp_counts.g_slice_exit_dirty = uint32_t(dirty_ram_is_dirty(pc));
    g_interp.g_precise_mode = saved_precise;
    cpu_set_exec_phase(saved_phase);
    g_interp.g_dirty_interp_active = saved_active;
    return saved_active;
}
