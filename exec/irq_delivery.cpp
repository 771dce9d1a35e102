// Interrupt delivery at check points, exception escapes and exception exit (see irq_delivery.h).
// A delivery enters the guest handler as a nested psx_dispatch under a jump point of its own;
// the handler leaves by returning, by an RFE escape (value 1) or after a state load (value 2).
// Each delivery fills one entry of the 4,096-entry record ring. The cooldown, the delay-slot
// record and the deferred switch live in interrupt_state's timing fields, which the timing wire
// carries. Not modelled in this build: netplay, lockstep, the source-faithful GPU service model
// (all off here); the host polls reach their least forms.
#include "exec/irq_delivery_internal.h"

#include <stdio.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/dma.h"
#include "core/fatal_stop.h"
#include "core/io_dispatch.h"
#include "exec/idle_skip.h"
#include "core/interrupt_state.h"
#include "core/interrupts.h"
#include "core/guest_context.h"
#include "core/netplay_probe.h"
#include "core/trace_hooks.h"
#include "gpu/gpu.h"
#include "core/memory_hooks.h"
#include "core/psx_video_timing.h"
#include "exec/irq_service_internal.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/load_accel.h"
#include "core/psx_ram_geometry.h"
#include "core/psx_video_timing.h"
#include "exec/dirty_ram_interp.h"
#include "exec/exec_hooks.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_fiber.h"
#include "exec/scheduler_internal.h"

// Delivery's cooldown, slot record and deferred switch, which the interrupt state carries for it.
static inline const PsxIrqTimingFields& timing() { return *interrupt_state_delivery_fields(); }

IrqDeliveryState g_irq_delivery;
// Some of these counters steer the code as well as describe it: total_checks paces the polls,
// g_irq_deliver_count tells the delay-slot check whether a delivery took place, and g_irqctx_seq
// names the next ring entry.
IrqDeliveryCounts g_irq_delivery_counts;

static_assert(sizeof(PsxIrqCtxEntry) == 120, "a delivery record is 120 bytes");
static_assert(offsetof(PsxIrqCtxEntry, d44) == 32 && offsetof(PsxIrqCtxEntry, take_pc) == 48 &&
                  offsetof(PsxIrqCtxEntry, v0_exit) == 72 && offsetof(PsxIrqCtxEntry, redirects) == 96 &&
                  offsetof(PsxIrqCtxEntry, pump_site) == 104 && offsetof(PsxIrqCtxEntry, exit_cycle) == 112,
              "delivery record layout");


namespace {

// The pointers start out null, and each caller here tests its hook before calling it.
IrqDeliveryHooks s_hooks = {};

// Switches read once from the environment; a machine reset reads them again.
struct IrqDeliverySwitches {
    // -1 means not read yet. The getters below replace it with 0 or more, so the environment is
    // consulted once until the record is reset.
    int s_clear_resume_latch = -1;
    int s_same_thread_mode = -1;
    int s_defer_switch_switch = -1;
};
IrqDeliverySwitches s_switches;

void slot_clear() {
    interrupt_state_set_slot(0, 0, 0);
}

int clear_resume_latch_on() {
    if (s_switches.s_clear_resume_latch < 0) {
        const char* v = std::getenv("PSX_EXC_CLEAR_RESUME_LATCH");
        // Unset or empty means on. Text that atoi reads as 0, such as "0" or "no", turns it off.
        s_switches.s_clear_resume_latch = (!v || !*v) ? 1 : (std::atoi(v) != 0);
    }
    return s_switches.s_clear_resume_latch;
}

int same_thread_mode() {
    if (s_switches.s_same_thread_mode < 0) {
        const char* v = std::getenv("PSX_SAME_THREAD_RESTORE");
        int m = (v && *v) ? std::atoi(v) : -1;
        // Out-of-range values fall back to mode 1, so "7" gives 1, while non-numeric text gives
        // atoi's 0 and selects mode 0.
        s_switches.s_same_thread_mode = (m >= 0 && m <= 3) ? m : 1;  // automatic: no netplay or self-check here
    }
    return s_switches.s_same_thread_mode;
}

int defer_switch_on() {
    if (s_switches.s_defer_switch_switch < 0) {
        const char* v = std::getenv("PSX_DEFER_SWITCH");
        // Only a value that begins with the digit 0 switches deferral off; unset or empty leaves
        // it on.
        s_switches.s_defer_switch_switch = !(v && v[0] == '0');
    }
    return s_switches.s_defer_switch_switch;
}

uint64_t now() { return psx_get_cycle_count(); }

// A refusal reason is noted in the event ring when it changes.
void set_last(uint16_t reason) {
    // Bit 0x200 marks a refusal and the low byte is its number. Two 0x202 results in a row log one
    // event with payload 2; a quiet check that stores 0 in between makes the next refusal log
    // again.
    if ((reason & 0x200u) && reason != g_irq_delivery.s_last) event_ring_record(EVENT_RING_IRQ_GATE, reason & 0xFFu);
    g_irq_delivery.s_last = reason;
}

// The periodic host polls, every 16,384th check (or at once while a save state waits).
void maintenance_polls(CPUState* cpu, uint32_t pc) {
    irq_service_hooks.savestate_poll(cpu, pc);
    if (s_hooks.netplay_poll) s_hooks.netplay_poll(cpu, pc);
    if (s_hooks.selfcheck_poll) s_hooks.selfcheck_poll(cpu, pc);
    irq_service_hooks.rewind_poll(cpu, pc);
}

void fast_maintenance(CPUState* cpu) {
    // Counted before the test, so after a reset the first periodic poll comes on the 16,384th
    // quiet check rather than the first.
    ++g_irq_delivery.s_fast_maintenance;
    if ((g_irq_delivery.s_fast_maintenance & 0x3FFFu) == 0 || g_irq_service_requests.g_psx_savestate_pending) {
        maintenance_polls(cpu, g_irq_delivery.s_compiled_interrupt_resume_pc);
        debug_server_poll();
    }
}

// Every evaluating check keeps the lockstep recorder quiet until it finishes (or, for a delivery,
// until the handler has been left).
void ls_suppress_end() {
    memory_ls_suppress_leave();
}

// The ring entry of `seq` while it has not been overwritten.
PsxIrqCtxEntry* ring_slot(uint64_t seq) {
    // The mask needs a power-of-two ring size. Sequence 5000 lands in slot 904; asking for
    // sequence 904 afterwards finds 5000 stored there and yields null.
    PsxIrqCtxEntry& r = g_irq_delivery_counts.g_irqctx_ring[seq & (PSX_IRQCTX_RING_SIZE - 1)];
    return (seq < g_irq_delivery_counts.g_irqctx_seq && r.seq == seq) ? &r : nullptr;
}

uint32_t resume_candidate() {
    // The interpreter's own resume point outranks the latch set around a check. A result of 0
    // means that neither knows where the guest stands.
    if (g_interp.g_dirty_safe_resume_pc) return g_interp.g_dirty_safe_resume_pc;
    return g_irq_delivery.s_compiled_interrupt_resume_pc;
}

uint32_t current_tcb(CPUState* cpu) {
    // Two steps through guest memory: the word at 0x108 is a pointer, and the word it points to,
    // read through the 0x80000000 segment, is the current thread's block. A null pointer gives 0,
    // which callers treat as no thread.
    uint32_t p = cpu->read_word(0x108);
    return p ? cpu->read_word(0x80000000u | (p & 0x1FFFFFFFu)) : 0;
}

bool epc_valid(uint32_t e) {
    if (e & 3) return false;
    const uint32_t phys = e & 0x1FFFFFFFu;
    // Any aligned RAM address is accepted, but a BIOS ROM address must also be dispatchable.
    // Whatever is refused here makes deliver fall back on the sentinel EPC.
    if (phys < psx_ram_size()) return true;
    return phys >= 0x1FC00000u && phys < 0x1FC80000u && psx_is_dispatchable(e);
}

// The handler the vector at 0x80000080 leads to. The usual vector is LUI/ADDIU of the handler
// address into a register followed by a jump through it: that pair is decoded (and the register
// set as the stub would) only when both opcodes match; any other vector runs as code itself.
__attribute__((noinline)) uint32_t handler_address(CPUState* cpu) {
    if (cpu->cop0[PSX_COP0_SR] & 0x400000u) return PSX_EXCEPTION_VECTOR_BEV;
    const uint32_t w0 = cpu->read_word(0x80000080u), w1 = cpu->read_word(0x80000084u);
    const uint32_t rt0 = (w0 >> 16) & 31, rs1 = (w1 >> 21) & 31, rt1 = (w1 >> 16) & 31;
    if ((w0 >> 26) != 0x0F || (w1 >> 26) != 0x09 || rs1 != rt0) return PSX_EXCEPTION_VECTOR;
    // ADDIU sign-extends its half, so the sum can land below the LUI part: 0x8001 with 0x8000
    // gives 0x80010000 - 0x8000 = 0x80008000.
    const uint32_t h = (w0 << 16) + uint32_t(int32_t(int16_t(w1 & 0xFFFF)));
    // Register 0 must stay zero, so a pair that targets it leaves the register file alone.
    if (rt1) cpu->gpr[rt1] = h;
    return h;
}

[[noreturn]] void deferred_longjmp(int status) {
    PsxFiber cur = psx_fiber_current();
    irq_service_hooks.shadow_escape_fixup(g_irq_delivery.g_exc_setjmp_epoch);
    // The jump buffer describes a frame on the owner fiber's stack, and a longjmp from another
    // stack would be undefined. The status is therefore parked and control goes to the owner,
    // where psx_exception_complete_pending_longjmp makes the jump.
    if (g_irq_delivery.g_exception_owner_fiber && cur != g_irq_delivery.g_exception_owner_fiber) {
        g_irq_delivery.g_pending_exception_longjmp = uint32_t(status);
        psx_fiber_switch(g_irq_delivery.g_exception_owner_fiber);
    }
    longjmp(g_irq_delivery.exception_jmpbuf, status);
}

void carry_out_deferred_switch(CPUState* cpu) {
    if (!psx_hle_scheduler_enabled()) return;
    // The switch was recorded for one pair of threads. If the guest has since moved to another
    // thread by itself, carrying it out would save this context into the wrong block.
    if (!timing().switch_from || !timing().switch_target || current_tcb(cpu) != timing().switch_from) {
        interrupt_state_set_switch_pending(0);  // premises gone: cancelled
        debug_server_log_thread_event(0x21, cpu, timing().switch_from, timing().switch_target, 0);
        return;
    }
    const uint32_t pc = g_irq_delivery.s_last_interrupt_check_pc;
    // Returning with the pending flag still set makes a later check try again, once the PC is one
    // that can be dispatched and no interpreter pump site is active.
    if (pc == 0 || (pc & 3) || g_interp.g_cosim_dirty_pump_site || !psx_is_dispatchable(pc)) return;  // waits
    if (irq_service_hooks.shadow_thread_switch_bail()) return;
    // The flag is cleared before the escape because the last call does not come back. The context
    // goes to the old thread's block before the current thread pointer moves to the target.
    interrupt_state_set_switch_pending(0);
    psx_sched_save_context(cpu, timing().switch_from, pc);
    psx_sched_set_current_tcb(cpu, timing().switch_target);
    debug_server_log_thread_event(0x20, cpu, timing().switch_from, timing().switch_target, pc);
    g_irq_delivery.s_compiled_interrupt_resume_pc = 0;
    g_interp.g_dirty_interp_active = 0;
    g_scheduler.g_sched_escape = {1, timing().switch_target, 0};
    psx_sched_escape_longjmp();
}

// What one delivery remembers of the interrupted code. It lives in deliver's own frame, so nested
// deliveries each keep their own, and exception_exit compares the state after the handler with it.
struct Entry {
    uint32_t regs[32], hi, lo;
    uint32_t entry_tcb, istat, pending_enabled, epc, safe_at_entry, sr_before;
    // Zero means this is the outermost delivery; only then may the exit resume or switch threads.
    uint32_t prev_in_exception;
    uint64_t seq, cycle;
};

// Handler cycles go to the total and to every line that was pending and enabled at entry.
void count_sources(uint64_t* per_source, uint32_t pending_enabled, uint64_t amount) {
    // A delivery caused by software interrupts alone has no hardware line and is booked in the
    // last slot.
    const uint32_t lines = pending_enabled & 0x7FFu;
    if (!lines) {
        per_source[PSX_IRQ_SOURCE_SLOTS - 1] += amount;
        return;
    }
    for (int i = 0; i < PSX_IRQ_SOURCE_SLOTS - 1; ++i)
        if (lines & (1u << i)) per_source[i] += amount;
}

// Runs after deliver has put its host-side state back. It decides whether the interrupted
// registers return, pops the interrupt state, sets the cooldown and then settles what became of
// the guest thread. The thread outcomes at the end may leave by a jump, so nothing after the call
// in deliver may be relied on to run.
void exception_exit(CPUState* cpu, const Entry& e) {
    const uint32_t exit_tcb = current_tcb(cpu);
    const bool same = e.entry_tcb && e.entry_tcb == exit_tcb;
    const bool top = e.prev_in_exception == 0;
    const uint32_t reason = g_irq_delivery.g_exc_escape_reason;
    // The segment bits are ignored, so a return to 0x00010000 counts as a return to 0x80010000.
    const bool returned_to_epc = ((cpu->pc ^ e.epc) & 0x1FFFFFFFu) == 0;
    const uint32_t exit_pc = cpu->pc, v0 = cpu->gpr[2], v1 = cpu->gpr[3], ra = cpu->gpr[31];
    // Reason 3 was set by deliver when it had no usable EPC. The handler then ran against the
    // sentinel, and the interrupted registers must come back.
    bool restore = reason == 3;
    // An escape changes reason 3 to 1, so the sentinel case is recognised by the EPC as well. The
    // handler's PC says nothing about the interrupted code here: it is rebuilt from the latches at
    // a top-level resume and set to 0 otherwise.
    if (e.epc == PSX_EXCEPTION_SENTINEL && same && (reason == 1 || reason == 2)) {
        restore = true;
        if (psx_scheduler_top_level_resume_active())
            cpu->pc = g_irq_delivery.s_compiled_interrupt_resume_pc ? g_irq_delivery.s_compiled_interrupt_resume_pc : g_irq_delivery.s_last_interrupt_check_pc;
        else
            cpu->pc = 0;
    }
    // The mode can only add a restore, never cancel one. Mode 1 goes by the return address alone,
    // mode 2 also wants the same thread, mode 3 accepts an escape on the same thread wherever it
    // returns, and mode 0 adds nothing.
    switch (same_thread_mode()) {
    case 1: restore |= returned_to_epc; break;
    case 2: restore |= reason != 3 && e.epc && returned_to_epc && same; break;
    case 3: restore |= (reason == 1 || reason == 2) && same; break;
    default: break;
    }
    ++g_irq_delivery_counts.g_exc_exits_total;
    const uint64_t t = now();
    // The comparison keeps the unsigned difference from wrapping if the clock now reads earlier
    // than at entry.
    const uint64_t spent = t > e.cycle ? t - e.cycle : 0;
    g_irq_delivery_counts.g_exc_cycles_total += spent;
    count_sources(g_irq_delivery_counts.g_exc_src_cycles, e.pending_enabled, spent);
    // The record is looked up again by sequence number, as later deliveries may have reused its
    // slot while the handler ran.
    if (PsxIrqCtxEntry* r = ring_slot(e.seq)) {
        r->exit_pc = exit_pc;
        r->exit_reason = reason;
        r->same_thread = same ? 1u : 0u;
        r->restored = restore ? 1u : 0u;
        r->v0_exit = v0;
        r->v1_exit = v1;
        r->ra_exit = ra;
        r->exit_cycle = t;
    }
    if (restore) {
        // After an outermost RFE escape that returns exactly to the real EPC on the same thread,
        // the handler's value of register 26 (k0) survives. MIPS convention reserves that register
        // for the kernel, so interrupted code cannot expect it unchanged.
        const bool keep_k0 = reason == 1 && top && same && e.epc && e.epc != PSX_EXCEPTION_SENTINEL &&
                             cpu->pc == e.epc && cpu->pc == g_irq_delivery.g_exception_real_epc;
        const uint32_t k0 = cpu->gpr[26], k1 = cpu->gpr[27];
        std::memcpy(cpu->gpr, e.regs, sizeof e.regs);
        cpu->hi = e.hi;
        cpu->lo = e.lo;
        if (keep_k0) cpu->gpr[26] = k0;
        // In raster comparison mode both kernel registers keep the handler's values, whatever the
        // way out.
        if (interrupts_raster_comparison_active()) {
            cpu->gpr[26] = k0;
            cpu->gpr[27] = k1;
        }
    }
    g_irq_delivery.g_rfe_escape_pending = 0;
    // Copied before it is cleared, because the thread switch test further down still needs it. A
    // stale value would make a later delivery look like a thread change.
    const bool cth = g_irq_delivery.s_changethread_in_handler_switch != 0;
    g_irq_delivery.s_changethread_in_handler_switch = 0;
    // A reason left standing would make the nesting gate refuse later interrupts inside a handler.
    g_irq_delivery.g_exc_escape_reason = 0;
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    // If interrupts are still off, the handler left without an RFE and the status stack is popped
    // here: 0x404 becomes 0x401, enabled again. With bit 0 already set, another pop would lose a
    // level.
    if (!(sr & 1)) cpu->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr >> 2) & 0x0Fu);
    interrupts_set_in_exception(e.prev_in_exception);
    // clear_nesting_and_latches may have zeroed the depth while the handler was running, so the
    // guard keeps it from going negative.
    if (g_irq_delivery.exception_nest_depth > 0) --g_irq_delivery.exception_nest_depth;

    const uint32_t pend = interrupts_stat() & interrupts_mask();
    if (pend && interrupts_stat() == e.istat) interrupt_state_set_cooldown_end(now() + PSX_EXC_COOLDOWN_UNACKED);
    else if (((e.istat & 0x80u) && !(interrupts_stat() & 0x80u)) || (pend & 0x80u)) interrupt_state_set_cooldown_end(0);
    else interrupt_state_set_cooldown_end(now() + PSX_EXC_COOLDOWN_ACKED);
    // Ends what check_and_deliver began. It must come before the thread outcomes, which can jump
    // away and would leave the recorder suppressed.
    ls_suppress_end();

    // Thread outcomes.
    if (top && !e.safe_at_entry && (reason == 1 || reason == 2) && e.epc && e.epc != PSX_EXCEPTION_SENTINEL &&
        same && cpu->pc && cpu->pc != e.epc) {
        // A return to EPC + 4 past a GTE command is the normal way to step over it, not a
        // redirect. With EPC 0x80010000 holding a word of the form 0x4Axxxxxx, a return to
        // 0x80010004 is left alone.
        const bool gte_return = cpu->pc == e.epc + 4 && (cpu->read_word(e.epc) & 0xFE000000u) == 0x4A000000u;
        if (psx_scheduler_can_resume_at(cpu->pc) && !gte_return &&
            ((cpu->read_word(exit_tcb + 0x88) ^ cpu->pc) & 0x1FFFFFFFu) == 0 &&
            !irq_service_hooks.shadow_thread_switch_bail()) {
            psx_cycles_settle();
            g_irq_delivery.s_compiled_interrupt_resume_pc = 0;
            g_interp.g_dirty_interp_active = 0;
            psx_scheduler_rfe_resume(cpu, cpu->pc, e.epc);
        }
    }
    // The handler left another thread current. Its status word must read 0x4000, or the change
    // must have been noted explicitly, before the host follows the switch.
    if (e.entry_tcb && exit_tcb && e.entry_tcb != exit_tcb && top && psx_hle_scheduler_enabled() &&
        (cpu->read_word(exit_tcb) == 0x4000u || cth) && !irq_service_hooks.shadow_thread_switch_bail()) {
        const uint32_t epc = e.epc;
        // Deferral needs an old thread that can run on: a running dispatch and an aligned,
        // dispatchable EPC outside the lowest 64 KiB. An EPC of 0x80003000 masks to 0 and so takes
        // the immediate path.
        if (defer_switch_on() && g_scheduler.g_psx_dispatch_depth != 0 && !cth && epc && !(epc & 3) &&
            epc != PSX_EXCEPTION_SENTINEL && (epc & 0x1FFF0000u) && psx_is_dispatchable(epc)) {
            // The old thread is put back whole, with registers, status, PC and thread pointer, as
            // if nothing had been switched. It runs on to a check point where
            // carry_out_deferred_switch can save a PC that can be dispatched.
            std::memcpy(cpu->gpr, e.regs, sizeof e.regs);
            cpu->hi = e.hi;
            cpu->lo = e.lo;
            cpu->cop0[PSX_COP0_SR] = e.sr_before;
            cpu->pc = epc;
            psx_sched_set_current_tcb(cpu, e.entry_tcb);
            // The old thread must be current again by now, since the deferred switch is cancelled
            // when the current thread differs from the first value recorded here.
            interrupt_state_set_switch(e.entry_tcb, exit_tcb, 1);
            g_irq_delivery.s_compiled_interrupt_resume_pc = 0;
            debug_server_log_thread_event(0x1F, cpu, e.entry_tcb, exit_tcb, epc);
        } else {
            // Immediate switch: the latches belong to the old thread and are cleared, the target
            // is stored for the scheduler, and the jump abandons this call stack.
            debug_server_log_thread_event(0x1E, cpu, e.entry_tcb, exit_tcb, e.epc);
            g_irq_delivery.s_compiled_interrupt_resume_pc = 0;
            g_interp.g_dirty_interp_active = 0;
            g_scheduler.g_sched_escape = {1, exit_tcb, 0};
            psx_sched_escape_longjmp();
        }
    }
}

// Where the interrupted code resumes: the armed delay slot, else the resume latches, else the
// CPU record's PC at a top-level resume.
uint32_t delivery_resume_pc(const CPUState* cpu) {
    // For a branch with a delay slot this gives the slot's address, while the EPC becomes the
    // branch. With a branch at 0x80010000, this returns 0x80010004.
    uint32_t pc = timing().slot_pc ? timing().slot_pc : resume_candidate();
    if (!pc && psx_scheduler_top_level_resume_active() && cpu->pc != 0) pc = cpu->pc;
    return pc;
}

// The reference GPU timing's source core never takes an interrupt in front of a GTE
// instruction: its COP2 commands complete with the instruction before them.
bool cop2_at(uint32_t pc) {
    uint32_t w = 0;
    // A word that cannot be read counts as no GTE instruction, so the interrupt is not held back.
    return psx_peek_word(pc, &w) && (w >> 26) == 0x12u;
}

// A resume PC whose fetch the reference GPU timing models: word-aligned, in RAM or in the BIOS ROM.
bool fetchable(uint32_t pc) {
    if (pc & 3u) return false;
    const uint32_t phys = pc & 0x1FFFFFFFu;
    // Unlike epc_valid, this accepts ROM addresses without asking whether they can be dispatched,
    // since only the fetch is modelled.
    return phys < psx_ram_size() || (phys >= 0x1FC00000u && phys < 0x1FC80000u);
}

// The source core fetches the resume instruction before it takes the interrupt: the fetch goes
// through the interpreter's checkpoint and the instruction cache, and the pipeline steps once
// (the load-use interlock counts down, or one cycle is charged), then the clock is folded.
void model_resume_fetch(CPUState* cpu, uint32_t pc, uint32_t* cop_bits) {
    const bool in_slot = timing().slot_pc != 0;
    // Raised just around the checkpoint and the fetch, so readers of irq_delivering can tell this
    // fetch from one that executes an instruction.
    g_irq_delivery.g_psx_irq_delivering = 1;
    dirty_ram_checkpoint_enter(pc, in_slot, in_slot ? timing().slot_cop0_6 : 0,
                               in_slot && (timing().slot_cause & 0x40000000u));
    psx_icache_fetch(cpu, pc);
    dirty_ram_checkpoint_leave();
    g_irq_delivery.g_psx_irq_delivering = 0;
    if (!in_slot) {
        uint32_t w = 0;
        if (psx_peek_word(pc, &w)) *cop_bits = ((w >> 26) & 3u) << 28;
    }
    psx_cyc_step(cpu, 0);
    psx_cycles_settle();
}

__attribute__((noinline)) void deliver(CPUState* cpu) {
    const bool top_resume = psx_scheduler_top_level_resume_active() && cpu->pc != 0;
    const uint32_t take_pc = delivery_resume_pc(cpu);
    // With the reference GPU timing the fetch of the resume instruction names the coprocessor in
    // Cause (bits 27-26 moved to 29-28) unless a delay slot brings its own.
    uint32_t cop_bits = 0;
    // Done before the pending lines and the entry cycle are read. The fetch's cycles are thus not
    // charged to the handler, and a line they raise is included in this delivery.
    if (source_gpu_runtime_active() && fetchable(take_pc)) model_resume_fetch(cpu, take_pc, &cop_bits);
    g_irq_delivery.s_last = 0x100;
    event_ring_record_aux(EVENT_RING_IRQ_DELIVER, 0, resume_candidate());
    ++g_irq_delivery_counts.g_irq_deliver_count;
    const uint32_t pend = interrupts_stat() & interrupts_mask();
    if (pend & 1) ++g_irq_delivery_counts.g_vblank_deliver_count;
    if (pend & 4) ++g_irq_delivery_counts.g_cdrom_deliver_count;
    count_sources(g_irq_delivery_counts.g_exc_src_deliveries, pend, 1);

    Entry e;
    e.seq = g_irq_delivery_counts.g_irqctx_seq++;
    e.cycle = now();
    PsxIrqCtxEntry& rec = g_irq_delivery_counts.g_irqctx_ring[e.seq & (PSX_IRQCTX_RING_SIZE - 1)];
    // The slot may hold an older delivery. Clearing it leaves the exit fields at zero until
    // exception_exit fills them in.
    std::memset(&rec, 0, sizeof rec);
    rec.seq = e.seq;
    rec.cycle = e.cycle;
    rec.frame = uint32_t(psx_video_timing_frame_count());
    rec.istat = interrupts_stat();
    rec.imask = interrupts_mask();
    rec.sr = cpu->cop0[PSX_COP0_SR];
    rec.d44 = cpu->read_word(0x80079D44u);
    rec.cdrom_active = dma_cdrom_transfer_active() ? 1u : 0u;
    rec.vblank = pend & 1u;
    rec.dma_depth = dma_exec_depth();
    if (s_hooks.exception_entry_note) s_hooks.exception_entry_note();

    // Taken before the flag is set, so that a nested delivery hands back 1 on exit and the
    // outermost one hands back 0.
    e.prev_in_exception = interrupts_in_exception();
    interrupts_set_in_exception(1);
    ++g_irq_delivery.exception_nest_depth;
    ++g_irq_delivery_counts.exception_entries_total;
    e.istat = interrupts_stat();
    g_irq_delivery.s_last_istat = interrupts_stat();
    e.pending_enabled = pend;

    // Keeps just the pending bits. The exception code becomes 0, which means interrupt, and the
    // old delay-slot and coprocessor bits are dropped.
    uint32_t cause = cpu->cop0[PSX_COP0_CAUSE] & 0xFF00u;
    // The slot record is used once and cleared, otherwise a delivery nested in this handler would
    // also claim to sit in a delay slot.
    if (timing().slot_pc) {
        cause |= timing().slot_cause;
        cpu->cop0[6] = timing().slot_cop0_6;
        slot_clear();
    } else {
        cause |= cop_bits;
    }
    // Bit 10 is the hardware interrupt line, recomputed from the controller so that Cause cannot
    // show an outdated level.
    cause = (cause & ~0x400u) | ((interrupts_stat() & interrupts_mask() & 0x7FFu) ? 0x400u : 0);
    cpu->cop0[PSX_COP0_CAUSE] = cause;
    g_irq_delivery.g_rfe_escape_pending = 0;
    e.sr_before = cpu->cop0[PSX_COP0_SR];
    // The push turns interrupts off for the handler. The earlier value is kept for the deferred
    // switch, which writes it back directly instead of popping.
    cpu->cop0[PSX_COP0_SR] = cpu_sr_push(e.sr_before);

    uint32_t epc = resume_candidate();
    if (!epc && top_resume) epc = cpu->pc;
    // With no usable address the handler still needs an EPC to return to. The sentinel word in
    // guest memory serves as one, and reason 3 makes the exit restore the registers.
    if (!epc || !epc_valid(epc)) {
        psx_host_write_word(PSX_EXCEPTION_SENTINEL, 0);  // a NOP: the handler's harmless return
        epc = PSX_EXCEPTION_SENTINEL;
        g_irq_delivery.g_exc_escape_reason = 3;
    } else {
        g_irq_delivery.g_exc_escape_reason = 0;
    }
    cpu->cop0[PSX_COP0_EPC] = epc;
    g_irq_delivery.g_exception_real_epc = epc;
    e.epc = epc;
    e.safe_at_entry = g_interp.g_dirty_safe_resume_pc;
    rec.take_pc = take_pc;
    rec.real_epc = epc;
    rec.entry_sp = cpu->gpr[29];
    rec.pump_site = uint32_t(g_interp.g_cosim_dirty_pump_site);

    // A load still in its delay slot must land before the copy. Otherwise the value would be
    // absent from the saved registers and a restore would lose it.
    cpu_commit_load_delay(cpu);
    std::memcpy(e.regs, cpu->gpr, sizeof e.regs);
    e.hi = cpu->hi;
    e.lo = cpu->lo;
    rec.v0_saved = e.regs[2];
    rec.v1_saved = e.regs[3];
    rec.ra_saved = e.regs[31];
    e.entry_tcb = current_tcb(cpu);
    // Resolved after the registers are saved, because decoding the vector may write the stub's
    // register.
    const uint32_t handler = handler_address(cpu);

    // The escape environment of this delivery; the previous one is put back at exit.
    const PsxFiber saved_owner = g_irq_delivery.g_exception_owner_fiber;
    g_irq_delivery.g_exception_owner_fiber = psx_fiber_current();
    const uint32_t saved_pending = g_irq_delivery.g_pending_exception_longjmp;
    g_irq_delivery.g_pending_exception_longjmp = 0;
    const int saved_active = g_interp.g_dirty_interp_active;
    g_interp.g_dirty_interp_active = 0;
    g_scheduler.g_psx_call_bail = 0;
    const bool clear_latch = clear_resume_latch_on();
    const uint32_t saved_safe = g_interp.g_dirty_safe_resume_pc;
    // The interrupted code's resume point must not serve as the EPC of interrupts taken inside the
    // handler. It is put back once the handler has left.
    if (clear_latch) g_interp.g_dirty_safe_resume_pc = 0;
    const int saved_depth = g_scheduler.g_psx_dispatch_depth, saved_phase = cpu_exec_phase();
    cpu_set_exec_phase(3);
    // The handler counts as a new top level, so its nested dispatch starts again from depth 0.
    g_scheduler.g_psx_dispatch_depth = 0;
    jmp_buf saved_jb;
    // There is one shared jump buffer and a nested delivery overwrites it, so the outer one is
    // copied aside. jmp_buf is an array type, hence memcpy.
    std::memcpy(saved_jb, g_irq_delivery.exception_jmpbuf, sizeof saved_jb);
    PsxModEntryContext mod_ctx;
    irq_service_hooks.mod_entry_save(&mod_ctx);
    const uint32_t saved_host_depth = g_irq_delivery.s_snapshot_host_call_depth;
    // A new number for each jump point, which the escape paths pass to the shadow fixup.
    ++g_irq_delivery.g_exc_setjmp_epoch;
    int v = setjmp(g_irq_delivery.exception_jmpbuf);
    // The direct return of setjmp is 0 and runs the handler. A normal return from it falls through
    // to the cleanup; an escape arrives here a second time with value 1 or 2.
    if (v == 0) {
        psx_dispatch(cpu, handler);
    } else {
        irq_service_hooks.mod_entry_restore(&mod_ctx);
        // The jump skipped any matching psx_snapshot_host_call_end, so the depth at entry is put
        // back by hand.
        g_irq_delivery.s_snapshot_host_call_depth = saved_host_depth;
        // After a state load, execution goes on at the loaded PC instead of the handler, still
        // within this delivery. The jump point is armed anew on each turn, since another load can
        // happen during that run.
        while (v == 2) {
            if (PsxIrqCtxEntry* r = ring_slot(e.seq)) ++r->redirects;
            g_scheduler.g_psx_dispatch_depth = 0;
            debug_server_log_restore_event(3, cpu->pc, 2);
            v = setjmp(g_irq_delivery.exception_jmpbuf);
            if (v == 0) {
                psx_dispatch(cpu, cpu->pc);
                break;
            }
            irq_service_hooks.mod_entry_restore(&mod_ctx);
            g_irq_delivery.s_snapshot_host_call_depth = saved_host_depth;
        }
        if (v == 1) debug_server_log_restore_event(4, cpu->pc, 1);
        g_scheduler.g_psx_dispatch_depth = 0;
    }

    // All of this must be back before exception_exit, which may jump to the scheduler and never
    // return here. An outer delivery then finds its own jump point, owner and parked status.
    std::memcpy(g_irq_delivery.exception_jmpbuf, saved_jb, sizeof saved_jb);
    g_irq_delivery.g_exception_owner_fiber = saved_owner;
    g_irq_delivery.g_pending_exception_longjmp = saved_pending;
    g_interp.g_dirty_interp_active = saved_active;
    cpu_set_exec_phase(saved_phase);
    g_scheduler.g_psx_dispatch_depth = saved_depth;
    if (clear_latch) g_interp.g_dirty_safe_resume_pc = saved_safe;
    exception_exit(cpu, e);
}

}  // namespace

namespace {

// Under a shared session the VBlank present waits for a check point; the two guest addresses are
// where the session's peers may stop on a lone VBlank without the check going further.
bool netplay_check_point(CPUState* cpu, bool* present_after) {
    const uint32_t pc = g_interp.g_dirty_safe_resume_pc       ? g_interp.g_dirty_safe_resume_pc
                        : g_irq_delivery.s_compiled_interrupt_resume_pc ? g_irq_delivery.s_compiled_interrupt_resume_pc
                                                                        : g_irq_delivery.s_last_interrupt_check_pc;
    // Recorded here as well, since the caller may stop right after this function without reaching
    // the ordinary check.
    g_irq_delivery.s_last_interrupt_check_pc = pc;
    // No frame is presented inside a handler or while a thread switch is waiting. present_after
    // remembers that an interrupt was due after this flush, so the caller can flush again if none
    // was delivered.
    if (!interrupts_in_exception() && !timing().switch_pending) {
        gpu_vblank_flush_present();
        *present_after = psx_interrupt_delivery_needed(cpu) != 0;
    }
    return (interrupts_stat() & interrupts_mask()) == 1u && (pc == 0x8006CD54u || pc == 0x800768C8u);
}

// One check without the clock fold; true when an interrupt was delivered.
bool check_and_deliver(CPUState* cpu);

}  // namespace

void psx_check_interrupts(CPUState* cpu) {
    // An installed hook replaces the whole check, including the clock fold and the frozen-time
    // test.
    if (g_irq_delivery.g_psx_check_interrupts_hook) {
        g_irq_delivery.g_psx_check_interrupts_hook(cpu);
        return;
    }
    io_dispatch_clear_touched();
    if (psx_cycles_time_frozen()) return;
    // Folding the clock first brings the pending lines and the cycle compared with the cooldown up
    // to date.
    psx_cycles_settle();
    bool present_after = false;
    if (psx_netplay_active() && netplay_check_point(cpu, &present_after)) return;
    const bool delivered = check_and_deliver(cpu);
    if (present_after && !delivered && !timing().switch_pending) gpu_vblank_flush_present();
}

namespace {

bool check_and_deliver(CPUState* cpu) {
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    uint32_t pend = interrupts_stat() & interrupts_mask();
    // Bits 8 and 9 are the software interrupts: a guest request in Cause counts only if Status
    // enables the same bit.
    uint32_t sw = sr & cpu->cop0[PSX_COP0_CAUSE] & 0x300u;
    ++g_irq_delivery_counts.s_irq_path_entry;
    // Inside a handler with interrupts off nothing can be delivered, so the check ends before any
    // polling or event work.
    if (interrupts_in_exception()) {
        if (!(sr & 1)) return false;
    } else if (!timing().switch_pending) {
        if (g_irq_service_requests.g_psx_savestate_pending) irq_service_hooks.savestate_poll(cpu, resume_candidate());
        // Delivery of a hardware line needs both the global enable, bit 0, and the line's mask,
        // bit 10. If either is off the check ends after the cheap maintenance.
        if (pend && !((sr & 1) && (sr & 0x400u))) {
            ++g_irq_delivery_counts.s_irq_path_fast_sr;
            fast_maintenance(cpu);
            return false;
        }
        if (!pend && !sw) {
            // A quiet check point is where the idle detector watches for a waiting loop; a
            // skip that makes an interrupt pending goes on to the evaluation.
            if (psx_idle_notes_wanted()) {
                g_irq_delivery.s_last_interrupt_check_pc = resume_candidate();
                interrupt_state_set_last_check_cycle(now());
                psx_idle_note_check(cpu, g_irq_delivery.s_last_interrupt_check_pc);
                // The idle detector may move the clock forward, which can raise a line, so the
                // pending set is read again.
                pend = interrupts_stat() & interrupts_mask();
            }
            if (!pend) {
                ++g_irq_delivery_counts.s_irq_path_fast_none;
                fast_maintenance(cpu);
                return false;
            }
        }
    }
    g_irq_delivery.s_last_interrupt_check_pc = resume_candidate();
    interrupt_state_set_last_check_cycle(now());
    // Each return below must release this again: the refusals call ls_suppress_end, and a delivery
    // does so through exception_exit.
    memory_ls_suppress_enter();
    ++g_irq_delivery_counts.total_checks;
    // The slower path, which runs scheduled events itself: taken in a handler, with a thread
    // switch waiting, or when only a software interrupt is pending.
    const bool branch_b = interrupts_in_exception() || timing().switch_pending || !pend;
    if (branch_b) {
        if ((g_irq_delivery_counts.total_checks & 0x3FFFu) == 0) debug_server_poll();
        interrupts_service_scheduled_events();
        if (!(interrupts_stat() & interrupts_mask()) && psx_idle_notes_wanted()) psx_idle_note_check(cpu, g_irq_delivery.s_last_interrupt_check_pc);
        if (!interrupts_in_exception()) {
            maintenance_polls(cpu, g_irq_delivery.s_last_interrupt_check_pc);
            if (timing().switch_pending) carry_out_deferred_switch(cpu);
            else psx_video_timing_note_vblank_dispatch();
        }
        // Status changes are logged only while a handler runs, against the value noted at delivery
        // or at the last change.
        if (interrupts_in_exception() && interrupts_stat() != g_irq_delivery.s_last_istat) {
            g_irq_delivery.s_last_istat = interrupts_stat();
            event_ring_record(EVENT_RING_ISTAT_CHANGE, interrupts_stat());
        }
    } else if ((g_irq_delivery_counts.total_checks & 0x3FFFu) == 0 || g_irq_service_requests.g_psx_savestate_pending) {
        maintenance_polls(cpu, g_irq_delivery.s_last_interrupt_check_pc);
    }
    ++g_irq_delivery_counts.s_irq_path_eval;
    // Events, polls and a switch attempt may all have changed the status register or the pending
    // lines, so the values from the top no longer count.
    sr = cpu->cop0[PSX_COP0_SR];
    pend = interrupts_stat() & interrupts_mask();
    sw = sr & cpu->cop0[PSX_COP0_CAUSE] & 0x300u;
    if (!pend && !sw) {
        set_last(0);
        ls_suppress_end();
        return false;
    }
    if (interrupts_in_exception()) {
        uint64_t* gate = nullptr;
        // One nested delivery is allowed, and only when the handler has turned interrupts back on
        // and no escape is under way. All four conditions refuse alike; their order merely decides
        // which counter records it.
        if (g_irq_delivery.exception_nest_depth >= 2) gate = &g_irq_delivery_counts.g_nestgate_depth;
        else if (g_irq_delivery.g_rfe_escape_pending) gate = &g_irq_delivery_counts.g_nestgate_rfepend;
        else if (g_irq_delivery.g_exc_escape_reason) gate = &g_irq_delivery_counts.g_nestgate_escreason;
        else if (!(sr & 1)) gate = &g_irq_delivery_counts.g_nestgate_iec;
        if (gate) {
            ++*gate;
            ++g_irq_delivery_counts.exception_reentry_blocks;
            set_last(0x201);
            ls_suppress_end();
            return false;
        }
    }
    if (timing().cooldown_end) {
        // The end cycle itself is already free: with an end of 1000, a check at 999 is refused and
        // one at 1000 goes through. Zero means that no cooldown is running.
        if (now() < timing().cooldown_end) {
            set_last(0x202);
            ls_suppress_end();
            return false;
        }
        interrupt_state_set_cooldown_end(0);
    }
    if (!(sr & 1)) {
        set_last(0x203);
        ls_suppress_end();
        return false;
    }
    // A hardware line needs mask bit 10, whereas the software bits were already masked when sw was
    // built. Either one is enough.
    if (!((pend && (sr & 0x400u)) || sw)) {
        set_last(0x204);
        ls_suppress_end();
        return false;
    }
    // The interrupt stays pending and is taken at a later check, past the GTE instruction. No
    // refusal reason is noted for this case.
    if (source_gpu_runtime_active() && cop2_at(delivery_resume_pc(cpu))) {
        ls_suppress_end();
        return false;
    }
    deliver(cpu);
    return true;
}

}  // namespace

void psx_check_interrupts_at(CPUState* cpu, uint32_t pc) {
    // The latch is lent to one check and put back after a normal return. Where the check jumps to
    // the scheduler instead, the last line does not run, which is why those paths clear the latch
    // themselves.
    const uint32_t saved = g_irq_delivery.s_compiled_interrupt_resume_pc;
    g_irq_delivery.s_compiled_interrupt_resume_pc = pc;
    psx_check_interrupts(cpu);
    g_irq_delivery.s_compiled_interrupt_resume_pc = saved;
}

void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t pc) {
    // Spares a second evaluation when the same address was already checked and no cycle has passed
    // since.
    if (psx_interrupts_checked_at_current_cycle(pc)) return;
    psx_check_interrupts_at(cpu, pc);
}

int psx_interrupts_checked_at_current_cycle(uint32_t pc) {
    return psx_get_cycle_count() == interrupt_state_last_check_cycle() &&
           ((pc ^ g_irq_delivery.s_last_interrupt_check_pc) & 0x1FFFFFFFu) == 0;
}

int psx_check_interrupts_delay_slot(CPUState* cpu, uint32_t slot_pc, uint32_t next_pc, int taken, uint32_t word) {
    if (source_gpu_runtime_active() && (word >> 26) == 0x12u) return 0;
    // MIPS reports the branch as the EPC for an interrupt in its delay slot, so that the branch
    // runs again on return. The PC and both latches therefore point at the branch during the
    // check.
    const uint32_t branch = slot_pc - 4;
    // A change in this count is how the function learns of a delivery, as psx_check_interrupts
    // returns nothing.
    const uint64_t before = g_irq_delivery_counts.g_irq_deliver_count;
    cpu->pc = branch;
    // Builds the Cause bits: 31 for the delay slot, 30 for a taken branch, and the opcode's low
    // two bits in 29-28. An LW (opcode 0x23) after a taken branch gives 0xF0000000, after an
    // untaken one 0xB0000000.
    interrupt_state_set_slot(slot_pc, next_pc, (((word >> 26) & 3u) << 28) | 0x80000000u | (taken ? 0x40000000u : 0));
    psx_publish_note(PUBLISH_SITE_EPC_DELAY_SLOT, branch, slot_pc);
    const uint32_t saved_safe = g_interp.g_dirty_safe_resume_pc, saved_latch = g_irq_delivery.s_compiled_interrupt_resume_pc;
    g_interp.g_dirty_safe_resume_pc = branch;
    g_irq_delivery.s_compiled_interrupt_resume_pc = branch;
    psx_check_interrupts(cpu);
    g_interp.g_dirty_safe_resume_pc = saved_safe;
    g_irq_delivery.s_compiled_interrupt_resume_pc = saved_latch;
    // Needed when nothing was delivered; otherwise the next ordinary delivery would take this slot
    // for its own.
    slot_clear();
    const int delivered = g_irq_delivery_counts.g_irq_deliver_count != before;
    // exception_exit leaves the PC at 0 after a sentinel return below the top level. The branch
    // address gives the caller a place to go on from.
    if (delivered && cpu->pc == 0) cpu->pc = branch;
    return delivered;
}

int psx_irq_opcode_eligible(uint32_t pc) { return !(source_gpu_runtime_active() && cop2_at(pc)); }

// A cheap forecast of the full check, which changes only its own counters. A waiting thread switch
// answers yes before anything else is looked at, and a software interrupt alone answers no.
int psx_interrupt_delivery_needed(CPUState* cpu) {
    if (psx_cycles_time_frozen()) return 0;
    if (timing().switch_pending) return ++g_irq_delivery_counts.s_need_defer, 1;
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    if (!(interrupts_stat() & interrupts_mask())) return ++g_irq_delivery_counts.s_skip_none, 0;
    if (!((sr & 1) && (sr & 0x400u))) return ++g_irq_delivery_counts.s_skip_sr, 0;
    if (psx_interrupt_cooldown_active()) return ++g_irq_delivery_counts.s_skip_cooldown, 0;
    if (interrupts_in_exception() && (g_irq_delivery.exception_nest_depth > 1 || g_irq_delivery.g_rfe_escape_pending || g_irq_delivery.g_exc_escape_reason))
        return ++g_irq_delivery_counts.s_skip_nested, 0;
    return ++g_irq_delivery_counts.s_need_irq, 1;
}

void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none,
                                 uint64_t* skip_sr, uint64_t* skip_cooldown, uint64_t* skip_nested) {
    if (need_defer) *need_defer = g_irq_delivery_counts.s_need_defer;
    if (need_irq) *need_irq = g_irq_delivery_counts.s_need_irq;
    if (skip_none) *skip_none = g_irq_delivery_counts.s_skip_none;
    if (skip_sr) *skip_sr = g_irq_delivery_counts.s_skip_sr;
    if (skip_cooldown) *skip_cooldown = g_irq_delivery_counts.s_skip_cooldown;
    if (skip_nested) *skip_nested = g_irq_delivery_counts.s_skip_nested;
}

void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none, uint64_t* checks,
                                   uint64_t* evals, uint64_t* deliveries) {
    if (entry) *entry = g_irq_delivery_counts.s_irq_path_entry;
    if (fast_sr) *fast_sr = g_irq_delivery_counts.s_irq_path_fast_sr;
    if (fast_none) *fast_none = g_irq_delivery_counts.s_irq_path_fast_none;
    if (checks) *checks = g_irq_delivery_counts.total_checks;
    if (evals) *evals = g_irq_delivery_counts.s_irq_path_eval;
    if (deliveries) *deliveries = g_irq_delivery_counts.g_irq_deliver_count;
}

void psx_get_freeze_diag(uint64_t* checks, uint32_t* dispatches, uint32_t* in_exc, uint32_t* cooldown_left,
                         uint64_t* entries, uint64_t* reentry_blocks) {
    const uint64_t t = psx_get_cycle_count();
    if (checks) *checks = g_irq_delivery_counts.total_checks;
    if (dispatches) *dispatches = psx_video_timing_vblank_dispatches();
    if (in_exc) *in_exc = interrupts_in_exception();
    // An expired or unset cooldown reports 0, as an end cycle of 0 is never later than now.
    if (cooldown_left)
        *cooldown_left = timing().cooldown_end > t ? uint32_t(timing().cooldown_end - t) : 0;
    if (entries) *entries = g_irq_delivery_counts.exception_entries_total;
    if (reentry_blocks) *reentry_blocks = g_irq_delivery_counts.exception_reentry_blocks;
}

int psx_interrupt_cooldown_active(void) {
    // Only reads the end cycle; clearing an expired one is left to check_and_deliver.
    return timing().cooldown_end && psx_get_cycle_count() < timing().cooldown_end;
}

void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
    // An unusable address leaves the earlier latches in place instead of clearing them.
    if (pc == 0 || (pc & 3)) return;
    g_irq_delivery.s_compiled_interrupt_resume_pc = pc;
    g_irq_delivery.s_last_interrupt_check_pc = pc;
}

void psx_irq_clear_resume_latches(void) {
    g_irq_delivery.s_compiled_interrupt_resume_pc = 0;
    g_irq_delivery.s_last_interrupt_check_pc = 0;
    // All ones is a cycle the clock does not reach in practice, so the next check cannot be
    // skipped as already done.
    interrupt_state_set_last_check_cycle(~0ull);
}

uint32_t psx_last_irq_check_pc(void) { return g_irq_delivery.s_last_interrupt_check_pc; }
uint32_t psx_compiled_irq_resume_pc(void) { return g_irq_delivery.s_compiled_interrupt_resume_pc; }
uint64_t psx_last_irq_check_cycle(void) { return interrupt_state_last_check_cycle(); }
uint64_t psx_interrupt_total_checks(void) { return g_irq_delivery_counts.total_checks; }
uint32_t psx_interrupt_fast_maintenance(void) { return g_irq_delivery.s_fast_maintenance; }

uint32_t psx_irq_resume_context_snapshot_pc(void) { return g_interp.g_dirty_safe_resume_pc; }
int psx_irq_resume_context_snapshot_site(void) { return g_interp.g_cosim_dirty_pump_site; }

// No compiled call units run in this build, so their depth never refuses a capture.
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
    if (irq_service_hooks.mod_entry_active() || g_irq_delivery.s_snapshot_host_call_depth) return 0;
    const int site = g_interp.g_cosim_dirty_pump_site;
    // Without a pump site the answer is yes. With one, a dispatch depth above 1 or an unknown PC
    // refuses the capture.
    if (!site || g_scheduler.g_psx_dispatch_depth > 1 || pc == 0) return site == 0;
    if (interrupts_in_exception() || (pc & 3)) return 0;
    // At a pump site the interpreter's resume point must name the same address as pc, apart from
    // the segment bits, and the site must be 1 to 4 or 6.
    return g_interp.g_dirty_safe_resume_pc && ((g_interp.g_dirty_safe_resume_pc ^ pc) & 0x1FFFFFFFu) == 0 &&
           ((site >= 1 && site <= 4) || site == 6);
}

int psx_irq_resume_context_snapshot_safe(void) { return psx_irq_resume_context_snapshot_safe_at(g_interp.g_dirty_safe_resume_pc); }

const PsxIrqCtxEntry* psx_irqctx_entry(uint64_t seq) { return ring_slot(seq); }

uint32_t psx_irqctx_dump(PsxIrqCtxEntry* out, uint32_t max) {
    uint64_t n = g_irq_delivery_counts.g_irqctx_seq < PSX_IRQCTX_RING_SIZE ? g_irq_delivery_counts.g_irqctx_seq : PSX_IRQCTX_RING_SIZE;
    if (n > max) n = max;
    if (!out) return 0;
    // Copies the newest n records, oldest first. With 5,000 deliveries and max = 10 these are
    // sequences 4990 to 4999, from slots 894 to 903.
    for (uint64_t i = 0; i < n; ++i) out[i] = g_irq_delivery_counts.g_irqctx_ring[(g_irq_delivery_counts.g_irqctx_seq - n + i) & (PSX_IRQCTX_RING_SIZE - 1)];
    return uint32_t(n);
}
int psx_exception_nest_depth(void) { return g_irq_delivery.exception_nest_depth; }
int psx_defer_switch_pending(void) { return int(timing().switch_pending); }

void psx_snapshot_host_call_begin(void) { ++g_irq_delivery.s_snapshot_host_call_depth; }
uint32_t psx_snapshot_host_call_end(void) {
    // An end without a begin leaves the depth at 0 instead of wrapping to a huge unsigned value.
    if (g_irq_delivery.s_snapshot_host_call_depth) --g_irq_delivery.s_snapshot_host_call_depth;
    return g_irq_delivery.s_snapshot_host_call_depth;
}
void psx_snapshot_host_call_reset(void) { g_irq_delivery.s_snapshot_host_call_depth = 0; }
uint32_t psx_snapshot_host_call_depth(void) { return g_irq_delivery.s_snapshot_host_call_depth; }
void psx_snapshot_host_call_restore(uint32_t depth) { g_irq_delivery.s_snapshot_host_call_depth = depth; }

uint32_t psx_rfe_mark_escape(void) {
    g_irq_delivery.g_rfe_escape_pending = 1;
    // Reason 3 is kept, because it still tells the escape check and the exit that there was no
    // real EPC.
    if (interrupts_in_exception() && g_irq_delivery.g_exc_escape_reason != 3) g_irq_delivery.g_exc_escape_reason = 1;
    return interrupts_in_exception();
}

void psx_rfe_escape_check(CPUState* cpu) {
    if (!g_irq_delivery.g_rfe_escape_pending) return;
    if (interrupts_in_exception()) {
        // A handler that returns to the sentinel ends through the dispatch returning normally, so
        // no jump is made and the pending flag stays set.
        if (cpu->pc == PSX_EXCEPTION_SENTINEL) return;
        // Only the fiber that entered the handler may jump to its frame. On any other fiber the
        // request stays pending.
        if (psx_fiber_current() != g_irq_delivery.g_exception_owner_fiber) return;
        g_irq_delivery.g_rfe_escape_pending = 0;
        // From here on it is an ordinary escape; exception_exit still recognises the sentinel by
        // its EPC.
        if (g_irq_delivery.g_exc_escape_reason == 3) g_irq_delivery.g_exc_escape_reason = 1;
        irq_service_hooks.shadow_escape_fixup(g_irq_delivery.g_exc_setjmp_epoch);
        longjmp(g_irq_delivery.exception_jmpbuf, 1);
    }
    // Outside a handler the RFE came from guest code that was restoring a thread. The host stack
    // is rebuilt only within a nested dispatch, and only if the thread's saved PC matches the
    // current one.
    g_irq_delivery.g_rfe_escape_pending = 0;
    if (g_scheduler.g_psx_dispatch_depth > 1 && psx_scheduler_can_resume_at(cpu->pc)) {
        const uint32_t t = current_tcb(cpu);
        if (t && ((cpu->read_word(t + 0x88) ^ cpu->pc) & 0x1FFFFFFFu) == 0 &&
            !irq_service_hooks.shadow_thread_switch_bail()) {
            psx_cycles_settle();
            g_irq_delivery.s_compiled_interrupt_resume_pc = 0;
            g_interp.g_dirty_interp_active = 0;
            psx_scheduler_rfe_resume(cpu, cpu->pc, 0);
        }
    }
}

void psx_exception_longjmp(void) {
    // Outside a handler there is no jump point to go back to.
    if (!interrupts_in_exception()) psx_fatal_stop("exception escape outside a handler");
    debug_server_log_restore_event(2, psx_debug_cpu() ? psx_debug_cpu()->pc : 0, 1);
    deferred_longjmp(1);
}

int psx_restore_state_escape(void) {
    // Outside a handler this returns 0 and the caller goes on. Inside one it does not return:
    // status 2 makes deliver dispatch from the restored PC.
    if (!interrupts_in_exception()) return 0;
    debug_server_log_restore_event(1, psx_debug_cpu() ? psx_debug_cpu()->pc : 0, 2);
    deferred_longjmp(2);
}

uint64_t psx_exception_setjmp_epoch(void) { return g_irq_delivery.g_exc_setjmp_epoch; }
// exception_exit accepts this in place of the 0x4000 status test and then switches at once,
// without deferral.
void psx_note_changethread_in_handler_switch(void) { g_irq_delivery.s_changethread_in_handler_switch = 1; }

void psx_exception_complete_pending_longjmp(void) {
    // Has an effect only on the owner fiber, after another fiber has parked a status and switched
    // to it. The status is cleared before the jump so that it cannot fire twice.
    if (!g_irq_delivery.g_pending_exception_longjmp || psx_fiber_current() != g_irq_delivery.g_exception_owner_fiber) return;
    const int status = int(g_irq_delivery.g_pending_exception_longjmp);
    g_irq_delivery.g_pending_exception_longjmp = 0;
    irq_service_hooks.shadow_escape_fixup(g_irq_delivery.g_exc_setjmp_epoch);
    longjmp(g_irq_delivery.exception_jmpbuf, status);
}

// Passing null removes all hooks.
void irq_delivery_set_hooks(const IrqDeliveryHooks* hooks) { s_hooks = hooks ? *hooks : IrqDeliveryHooks{}; }

// Resets this module's own records and the timing fields it uses. The installed hooks stay, and
// the interpreter's and scheduler's records are not touched here, unlike in
// clear_nesting_and_latches.
void irq_delivery_reset(void) {
    psx_record_reset(g_irq_delivery);
    psx_record_reset(g_irq_delivery_counts);
    psx_record_reset(s_switches);
    // The interrupt controller's timing fields that delivery owns.
    interrupt_state_set_last_check_cycle(~0ull);
    slot_clear();
    interrupts_set_in_exception(0);
    interrupt_state_set_cooldown_end(0);
    interrupt_state_set_switch(0, 0, 0);
    psx_video_timing_clear_vblank_dispatches();
}

// The table is static, so the pointer stays valid after the call; the class on each entry tells
// the state code how to treat that record.
const PsxStateRecord* irq_delivery_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("irq_delivery", g_irq_delivery, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("irq_delivery.counts", g_irq_delivery_counts, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("irq_delivery.switches", s_switches, PSX_STATE_CACHE),
        PSX_STATE_RECORD("irq_delivery.hooks", s_hooks, PSX_STATE_SETTINGS),
    };
    if (count) *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

namespace {

// What start-up and a state restore both put back: no handler running, no escape under way, no
// resume latch, no deferred switch, and the next check evaluates from scratch.
void clear_nesting_and_latches() {
    interrupts_set_in_exception(0);
    g_irq_delivery.exception_nest_depth = 0;
    g_irq_delivery.s_changethread_in_handler_switch = 0;
    interrupt_state_set_cooldown_end(0);
    interrupt_state_set_switch(0, 0, 0);
    g_interp.g_dirty_safe_resume_pc = 0;
    g_interp.g_cosim_dirty_pump_site = 0;
    g_irq_delivery.g_exception_real_epc = 0;
    g_irq_delivery.g_exc_escape_reason = 0;
    g_irq_delivery.g_rfe_escape_pending = 0;
    g_irq_delivery.g_pending_exception_longjmp = 0;
    g_irq_delivery.s_compiled_interrupt_resume_pc = 0;
    g_irq_delivery.s_last_interrupt_check_pc = 0;
    interrupt_state_set_last_check_cycle(~0ull);
    g_irq_delivery.s_fast_maintenance = 0;
    // Along with the fast counter above, this restarts the pace of the periodic polls from zero.
    g_irq_delivery_counts.total_checks = 0;
}

}  // namespace

void irq_delivery_interrupts_init(void) {
    clear_nesting_and_latches();
    // Start-up also zeroes the dispatch depth and the totals, which a state restore leaves as they
    // are.
    g_scheduler.g_psx_dispatch_depth = 0;
    g_irq_delivery_counts.exception_entries_total = 0;
    g_irq_delivery_counts.exception_reentry_blocks = 0;
}

void irq_delivery_resync_after_restore(void) {
    clear_nesting_and_latches();
    // Drops the suppression altogether rather than by one level, because the check that entered it
    // may never finish after a restore.
    memory_ls_suppress_clear();
}

void interrupts_log_last_vblank_irqctx(const char* tag) {
    const uint64_t n = g_irq_delivery_counts.g_irqctx_seq < PSX_IRQCTX_RING_SIZE ? g_irq_delivery_counts.g_irqctx_seq : PSX_IRQCTX_RING_SIZE;
    // Walks from the newest record backwards and prints the first one taken with VBlank pending.
    // If the ring holds none, nothing is printed.
    for (uint64_t i = 1; i <= n; ++i) {
        const PsxIrqCtxEntry& e = g_irq_delivery_counts.g_irqctx_ring[(g_irq_delivery_counts.g_irqctx_seq - i) & (PSX_IRQCTX_RING_SIZE - 1)];
        if (!e.vblank) continue;
        fprintf(stderr,
                "ambertide: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x "
                "epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                tag ? tag : "?", (unsigned long long)e.seq, (unsigned long long)e.cycle, e.restored, e.same_thread,
                e.exit_reason, e.exit_pc, e.real_epc, e.v0_exit, e.v0_saved, e.v1_exit, e.v1_saved);
        fflush(stderr);
        return;
    }
}

// The readers and test seams of irq_delivery.h.
uint32_t irq_delivering() { return g_irq_delivery.g_psx_irq_delivering; }
int irq_exception_nest_depth() { return g_irq_delivery.exception_nest_depth; }
uint32_t irq_snapshot_host_call_depth() { return g_irq_delivery.s_snapshot_host_call_depth; }
void irq_set_nesting(int exception_nest_depth, uint32_t host_call_depth) {
    g_irq_delivery.exception_nest_depth = exception_nest_depth;
    g_irq_delivery.s_snapshot_host_call_depth = host_call_depth;
}
const IrqDeliveryCounts& irq_delivery_counts() { return g_irq_delivery_counts; }
void irq_delivery_set_check_hook(void (*hook)(CPUState* cpu)) { g_irq_delivery.g_psx_check_interrupts_hook = hook; }
// Lets a check hook report a delivery of its own, which psx_check_interrupts_delay_slot then sees
// as a change in the count.
void irq_delivery_count_scripted() { ++g_irq_delivery_counts.g_irq_deliver_count; }
