// BIOS threads and fibers (see psx_fiber.h). The TCB model keeps no host state beyond the
// scheduler's return TCB; the fiber model gives each switched-to thread a host fiber so its
// nested guest calls keep their own host stack.
#include "exec/psx_fiber.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/interrupts.h"
#include "exec/irq_delivery_internal.h"
#include "core/psx_video_timing.h"
#include "exec/irq_service_hooks.h"
#include "exec/irq_service_internal.h"
#include "exec/exec_hooks.h"
#include "exec/psx_bios_backend.h"
#include "exec/scheduler_internal.h"
#include "exec/traps_internal.h"

// Holds the context ring and the in-handler switch counts. Nothing here steers a thread switch
// except that the first switch is recognised by its count being zero.
static ThreadsCounts g_threads_counts;

namespace {

// The host threads' fibers and the switch hand-off: host-side, rebuilt from the guest's thread
// control blocks after a load.
struct FiberState {
    // Entries are found by TCB address. Once claimed, an entry stays in use until the reset, even
    // after its thread ends, so a TCB that is started again reuses its own entry.
    PsxHostThread host_threads[PSX_HOST_THREAD_MAX] = {};
    // A single place for work that must run on the main fiber; it is consumed by
    // after_fiber_return.
    void (*main_pending_fn)(void) = nullptr;
    size_t stack_bytes = 0;  // 0: not read from the environment yet
};
FiberState s;
// The host thread's own fiber, made once per process: no reset undoes the conversion.
PsxFiber s_main_fiber = nullptr;

// Read from the environment once and then kept. Unset or empty gives 1024 KB; text that is not a
// number, or a value below 256, gives 256 KB. "512" yields 524288 bytes.
size_t stack_bytes() {
    if (s.stack_bytes == 0) {
        const char* v = std::getenv("PSX_FIBER_STACK_KB");
        long kb = 1024;
        if (v && *v) {
            char* end = nullptr;
            kb = std::strtol(v, &end, 10);
            if (end == v || kb < 256) kb = 256;
        }
        s.stack_bytes = size_t(kb) * 1024;
    }
    return s.stack_bytes;
}

// Called from both the save and the restore, so a sentinel is reported where it enters or leaves a
// TCB, before anything is dispatched to it as an address.
void sentinel_fatal(uint32_t tcb, const char* where) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                  PSX_EXCEPTION_SENTINEL, tcb, where);
    trap_crash(msg);
}

// Records a save as kind 0 and a restore as kind 1. The sequence number keeps counting while the
// slot wraps: number 300 goes into slot 44, overwriting number 44.
void ctx_ring(CPUState* cpu, uint8_t kind, uint32_t tcb, uint32_t resume) {
    PsxThreadCtxEntry& e = g_threads_counts.g_thread_ctx_ring[g_threads_counts.g_thread_ctx_ring_seq % 256];
    e = PsxThreadCtxEntry{uint32_t(g_threads_counts.g_thread_ctx_ring_seq),
                          uint32_t(psx_video_timing_frame_count()),
                          kind, tcb, resume, cpu->gpr[29], cpu->gpr[31], cpu->cop0[PSX_COP0_SR],
                          cpu->cop0[PSX_COP0_EPC]};
    ++g_threads_counts.g_thread_ctx_ring_seq;
}

// Stops at the maximum instead of wrapping to zero, which would make a later switch look like the
// first one.
void bump(uint32_t& c) {
    if (c != 0xFFFFFFFFu) ++c;
}

// The status is the TCB's first word. In this file 0x4000 is the only value that may be switched
// to, and 0x1000 marks a thread whose fiber is not to be resumed.
uint32_t status(CPUState* cpu, uint32_t t) { return cpu->read_word(t); }

// Reload the current thread after a declined switch (or a switch made inside a handler).
int current_thread_restore(CPUState* cpu) {
    uint32_t t2 = psx_sched_current_tcb(cpu);
    if (t2) {
        // Register n lives at offset 8 + 4n, so register 31 is at 0x84, just before the PC at
        // 0x88. Unlike psx_restore_context_from_tcb, this loads register 26 too.
        for (int n = 1; n < 32; ++n) cpu->gpr[n] = cpu->read_word(t2 + 8 + 4 * n);
        cpu->hi = cpu->read_word(t2 + 0x8C);
        cpu->lo = cpu->read_word(t2 + 0x90);
        cpu->pc = cpu->read_word(t2 + 0x88);
        cpu->cop0[PSX_COP0_SR] = cpu_sr_thread_restore(cpu->read_word(t2 + 0x94));
        // Inside an exception the loaded context is resumed by leaving through the exception's
        // long jump. The reason and the cleared flag must be in place before the jump.
        if (psx_get_in_exception()) {
            g_irq_delivery.g_exc_escape_reason = 2;
            g_irq_delivery.g_rfe_escape_pending = 0;
            psx_exception_longjmp();
        }
        return 1;
    }
    // Without a current TCB there is no saved context, so the return is made from the processor's
    // own exception registers: the status stack is popped and execution goes on at EPC.
    cpu->cop0[PSX_COP0_SR] = cpu_sr_pop(cpu->cop0[PSX_COP0_SR]);
    cpu->pc = cpu->cop0[PSX_COP0_EPC];
    return 1;
}

// A real switch needs two valid TCBs, the HLE scheduler and a nesting depth of exactly 1; other
// requests are only counted. In each case current_thread_restore finishes the job: after a switch
// the current TCB is already t, so it loads t.
int change_thread_in_handler(CPUState* cpu, uint32_t c, uint32_t t) {
    if (t == c) {
        bump(g_threads_counts.s_cth_stats[1]);
    } else if (psx_sched_tcb_valid(cpu, c) && psx_sched_tcb_valid(cpu, t) && psx_hle_scheduler_enabled() &&
               psx_exception_nest_depth() == 1) {
        // Keeps the target, EPC and frame of the first switch only.
        if (g_threads_counts.s_cth_stats[0] == 0) {
            g_threads_counts.s_cth_stats[4] = t;
            g_threads_counts.s_cth_stats[3] = cpu->cop0[PSX_COP0_EPC];
            g_threads_counts.s_cth_stats[5] = uint32_t(psx_video_timing_frame_count());
        }
        bump(g_threads_counts.s_cth_stats[0]);
        // The old thread resumes after the instruction at pc: with pc 0x80010000 the TCB gets
        // 0x80010004.
        psx_save_context_to_tcb(cpu, c, cpu->pc + 4);
        // Clears the exception code in bits 2 to 6 and sets it to 8, a system call (8 << 2 is
        // 0x20). It has to follow the save, which writes the raw Cause to the same word.
        cpu->write_word(c + 0x98, (cpu->cop0[PSX_COP0_CAUSE] & 0xFFFFFF83u) | 0x20u);
        // Offset 0x10 is register 2 (8 + 4 * 2), so the old thread sees a return value of 1 when
        // it resumes. Done before the save, this would be overwritten.
        cpu->write_word(c + 0x10, 1);
        psx_sched_set_current_tcb(cpu, t);
        psx_note_changethread_in_handler_switch();
        debug_server_log_thread_event(34, cpu, c, t, cpu->pc);
    } else {
        bump(g_threads_counts.s_cth_stats[2]);
    }
    return current_thread_restore(cpu);
}

PsxHostThread* find_entry(uint32_t tcb) {
    for (PsxHostThread& e : s.host_threads)
        if (e.used && e.tcb == tcb) return &e;
    return nullptr;
}

// Takes the first free entry and clears it. A full table ends in trap_crash, so callers do not
// test for null.
PsxHostThread* claim_entry() {
    for (PsxHostThread& e : s.host_threads) {
        if (!e.used) {
            e = PsxHostThread{};
            e.used = 1;
            return &e;
        }
    }
    trap_crash("BIOS thread fiber table full");
}

// Code regaining control on a fiber checks for work the escapes moved here.
void after_fiber_return() {
    PsxFiber cur = psx_fiber_current();
    // The postponed long jump may complete only on the fiber that owns the exception, since its
    // target frame is on that fiber's stack.
    if (g_irq_delivery.g_pending_exception_longjmp && cur == g_irq_delivery.g_exception_owner_fiber) psx_exception_complete_pending_longjmp();
    if (s.main_pending_fn && cur == s_main_fiber) {
        // The slot is emptied before the call, so a function that leads back here is not run a
        // second time.
        void (*fn)(void) = s.main_pending_fn;
        s.main_pending_fn = nullptr;
        fn();
    }
}

// Saves c, makes sure t has a fiber and switches to it. The call comes back only when some fiber
// switches to c's again, possibly much later. A return of 0 goes with pc 0 and a reason in
// g_pc0_reason.
int change_thread_fiber(CPUState* cpu, uint32_t c, uint32_t t) {
    ds_note_thread_switch();
    debug_server_log_thread_event(3, cpu, c, t, 0);
    if (!psx_sched_tcb_valid(cpu, c) || !psx_sched_tcb_valid(cpu, t)) {
        debug_server_log_thread_event(4, cpu, c, t, 0);
        return current_thread_restore(cpu);
    }
    if (t == c) {
        debug_server_log_thread_event(5, cpu, t, t, cpu->gpr[31]);
        g_traps.g_pc0_reason = 1;
        cpu->pc = 0;
        return 0;
    }
    if (irq_service_hooks.shadow_thread_switch_bail()) return 1;  // cpu.pc unchanged
    // The calling thread must be a fiber itself before it can switch to another one.
    if (!s_main_fiber) {
        s_main_fiber = psx_fiber_convert_thread();
        if (!s_main_fiber) trap_crash("psx_fiber_convert_thread failed");
    }
    PsxFiber cur = psx_fiber_current();
    PsxHostThread* ce = find_entry(c);
    if (!ce) ce = claim_entry();
    ce->fiber = cur;
    ce->tcb = c;
    ce->cpu = cpu;
    ce->used = 1;
    // The main fiber is marked as not owned, which keeps both the replacement below and
    // psx_threads_reset from destroying it.
    ce->owned = cur != s_main_fiber;
    ce->closed = 0;
    const uint32_t cs = status(cpu, c);
    bool was_live = false;
    // Both states save c with its return address as the resume PC. Only 0x4000 is restored after
    // the switch back; 0x1000 closes the entry, so a later switch to c starts on a new fiber.
    if (cs == 0x4000u || cs == 0x1000u) {
        psx_save_context_to_tcb(cpu, c, cpu->gpr[31]);
        was_live = cs == 0x4000u;
        if (cs == 0x1000u) ce->closed = 1;
    }
    debug_server_log_thread_event(6, cpu, c, t, 0);
    // Checked after c was saved, so declining reloads the context just written and c goes on at
    // its return address.
    if (status(cpu, t) != 0x4000u) {
        debug_server_log_thread_event(7, cpu, c, t, 0);
        return current_thread_restore(cpu);
    }
    PsxHostThread* te = find_entry(t);
    if (!te) te = claim_entry();
    // An open fiber is continued where it stopped, with its nested calls intact; a closed or
    // missing one is created anew.
    if (!(te->fiber && !te->closed)) {
        // The current fiber is excluded because its stack is the one running this code.
        if (te->fiber && te->owned && te->fiber != cur) psx_fiber_destroy(te->fiber);
        te->tcb = t;
        te->cpu = cpu;
        te->return_fiber = nullptr;
        te->return_tcb = 0;
        te->owned = 1;
        te->closed = 0;
        te->fiber = psx_fiber_create(stack_bytes(), psx_thread_fiber_entry, te);
        if (!te->fiber) trap_crash("psx_fiber_create failed for BIOS thread");
    }
    // Updated on each switch, also for a reused fiber, so a thread that ends goes back to whoever
    // resumed it last.
    te->return_fiber = ce->fiber;
    te->return_tcb = c;
    // All threads share one CPUState, so t's registers have to be in place before its fiber runs.
    psx_sched_set_current_tcb(cpu, t);
    psx_restore_context_from_tcb(cpu, t);
    debug_server_log_thread_event(8, cpu, c, t, 0);
    psx_fiber_switch(te->fiber);

    // Back on c's fiber, the registers still belong to the thread that switched here, so c's own
    // are loaded again.
    if (was_live && psx_sched_tcb_valid(cpu, c)) {
        psx_sched_set_current_tcb(cpu, c);
        psx_restore_context_from_tcb(cpu, c);
    }
    after_fiber_return();
    debug_server_log_thread_event(9, cpu, t, psx_sched_current_tcb(cpu), 0);
    g_traps.g_pc0_reason = 2;
    cpu->pc = 0;
    return 0;
}

uint32_t parity_read(void* user, uint32_t address) { return traps_parity_rw(static_cast<CPUState*>(user), address); }

// Uses no host stack per thread: the context goes into the TCB and a long jump leaves for the
// scheduler, so a successful switch does not return to the caller.
int change_thread_tcb(CPUState* cpu, uint32_t c, uint32_t t) {
    debug_server_log_thread_event(3, cpu, c, t, 0);
    if (!psx_sched_tcb_valid(cpu, c) || !psx_sched_tcb_valid(cpu, t)) {
        debug_server_log_thread_event(4, cpu, c, t, 0);
        return current_thread_restore(cpu);
    }
    if (t == c) {
        debug_server_log_thread_event(5, cpu, t, t, cpu->gpr[31]);
        cpu->pc = 0;
        return 0;
    }
    if (status(cpu, t) != 0x4000u) {
        debug_server_log_thread_event(7, cpu, c, t, 0);
        return current_thread_restore(cpu);
    }
    // Asked before the save and the change of current TCB, so bailing out leaves both threads as
    // they were.
    if (irq_service_hooks.shadow_thread_switch_bail()) return 1;  // cpu.pc unchanged
    const uint32_t cs = status(cpu, c);
    if (cs == 0x4000u || cs == 0x1000u) psx_save_context_to_tcb(cpu, c, cpu->gpr[31]);
    psx_sched_set_current_tcb(cpu, t);
    psx_sched_escape_ring_push(cpu, 1, c, t, 0);
    // The escape request and the return TCB must be stored before the long jump, as nothing after
    // it runs.
    g_scheduler.g_sched_escape = {1, t, 0};
    g_scheduler.g_sched_return_tcb = c;
    debug_server_log_thread_event(8, cpu, c, t, 0);
    psx_parity_note(3, cpu->pc, cpu->gpr[31], cpu->gpr[29], t, parity_read, cpu);  // a yield into t
    psx_sched_escape_longjmp();
}

}  // namespace

// The sentinel test comes before the first write, so the TCB keeps its old content on that
// failure. Register 26 is skipped and its slot left alone, as the restore uses that register for
// the resume address.
void psx_save_context_to_tcb(CPUState* cpu, uint32_t t, uint32_t r) {
    if (r == PSX_EXCEPTION_SENTINEL) sentinel_fatal(t, "save_context_to_tcb");
    for (int n = 1; n < 32; ++n)
        if (n != 26) cpu->write_word(t + 8 + 4 * n, cpu->gpr[n]);
    cpu->write_word(t + 0x88, r);
    cpu->write_word(t + 0x8C, cpu->hi);
    cpu->write_word(t + 0x90, cpu->lo);
    cpu->write_word(t + 0x94, cpu_sr_push(cpu->cop0[PSX_COP0_SR]));
    cpu->write_word(t + 0x98, cpu->cop0[PSX_COP0_CAUSE]);
    ctx_ring(cpu, 0, t, r);
    debug_server_log_thread_event(1, cpu, t, t, r);
}

void psx_sched_save_context(CPUState* cpu, uint32_t t, uint32_t r) { psx_save_context_to_tcb(cpu, t, r); }

uint32_t psx_restore_context_from_tcb(CPUState* cpu, uint32_t t) {
    for (int n = 1; n < 32; ++n)
        if (n != 26) cpu->gpr[n] = cpu->read_word(t + 8 + 4 * n);
    cpu->hi = cpu->read_word(t + 0x8C);
    cpu->lo = cpu->read_word(t + 0x90);
    cpu->cop0[PSX_COP0_SR] = cpu_sr_thread_restore(cpu->read_word(t + 0x94));
    cpu->cop0[PSX_COP0_CAUSE] = cpu->read_word(t + 0x98);
    // The Cause just loaded carries the interrupt bit from the time of the save, so it is brought
    // in line with the present state.
    psx_irq_refresh_cause_ip2();
    const uint32_t r = cpu->read_word(t + 0x88);
    // The resume address goes to register 26 and to the caller; cpu->pc is not changed here.
    cpu->gpr[26] = r;
    if (r == PSX_EXCEPTION_SENTINEL) sentinel_fatal(t, "restore_context_from_tcb");
    ctx_ring(cpu, 1, t, r);
    debug_server_log_thread_event(2, cpu, psx_sched_current_tcb(cpu), t, r);
    return r;
}

// The target TCB comes from register 5. Being inside an exception takes precedence over the choice
// between the TCB and fiber models.
int psx_change_thread(CPUState* cpu) {
    const uint32_t t = cpu->gpr[5];
    const uint32_t c = psx_sched_current_tcb(cpu);
    const int in_exc = psx_get_in_exception();
    debug_server_log_thread_event(in_exc ? 24 : 20, cpu, c, t, cpu->pc);
    if (in_exc) return change_thread_in_handler(cpu, c, t);
    return psx_hle_scheduler_enabled() ? change_thread_tcb(cpu, c, t) : change_thread_fiber(cpu, c, t);
}

// First function on a new thread's fiber: loads the thread, runs it until dispatch returns, then
// hands control to the fiber that last switched to it. It must not return, as there is no caller
// to go back to.
void psx_thread_fiber_entry(void* param) {
    auto* e = static_cast<PsxHostThread*>(param);
    CPUState* cpu = e->cpu;
    debug_server_log_thread_event(10, cpu, psx_sched_current_tcb(cpu), e->tcb, 0);
    psx_sched_set_current_tcb(cpu, e->tcb);
    uint32_t r = psx_restore_context_from_tcb(cpu, e->tcb);
    if (r == PSX_EXCEPTION_SENTINEL) sentinel_fatal(e->tcb, "thread_fiber_entry dispatch");
    // Cleared first, so that the reason read after the dispatch belongs to this run. A resume
    // address of 0 skips the dispatch and the thread ends at once.
    g_traps.g_pc0_reason = 0;
    if (r) psx_dispatch(cpu, r);
    uint32_t reason = g_traps.g_pc0_reason;
    debug_server_log_thread_event(psx_get_in_exception() ? 26 : 13, cpu, psx_sched_current_tcb(cpu), e->tcb, reason);
    debug_server_log_thread_event(11, cpu, psx_sched_current_tcb(cpu), e->tcb, cpu->pc);
    // Set before leaving, because this fiber has nothing left to run; the next switch to the TCB
    // replaces it.
    e->closed = 1;
    if (e->return_fiber) {
        // An invalid return TCB skips only the context reload; the switch to the return fiber
        // still happens.
        if (psx_sched_tcb_valid(cpu, e->return_tcb)) {
            psx_sched_set_current_tcb(cpu, e->return_tcb);
            psx_restore_context_from_tcb(cpu, e->return_tcb);
        }
        debug_server_log_thread_event(12, cpu, e->tcb, e->return_tcb, 0);
        psx_fiber_switch(e->return_fiber);
    }
    trap_crash("BIOS thread fiber returned with no scheduler target");
}

// Order of the values: switches made, requests for the current thread, requests declined, then the
// EPC, target TCB and frame of the first switch.
void psx_changethread_in_handler_stats(uint32_t out[6]) { std::memcpy(out, g_threads_counts.s_cth_stats, sizeof g_threads_counts.s_cth_stats); }

// Does nothing when already on the main fiber or before one exists, and fn is then not called.
// Otherwise fn runs once the main fiber regains control in after_fiber_return, and this call
// resumes only if something switches back to its fiber.
void psx_fiber_run_on_main(void (*fn)(void)) {
    PsxFiber cur = psx_fiber_current();
    if (!s_main_fiber || !cur || cur == s_main_fiber) return;
    s.main_pending_fn = fn;
    psx_fiber_switch(s_main_fiber);
}

PsxFiber psx_fiber_current_or_null(void) { return psx_fiber_current(); }

// Destroys the owned fibers except the one running this call, whose stack is in use, and does so
// before the table holding their handles is cleared. s_main_fiber lies outside the cleared state
// and survives.
void psx_threads_reset(void) {
    PsxFiber cur = psx_fiber_current();
    for (PsxHostThread& e : s.host_threads)
        if (e.used && e.owned && e.fiber && e.fiber != cur) psx_fiber_destroy(e.fiber);
    psx_record_reset(s);
    psx_record_reset(g_threads_counts);
}

// The table is static, so the returned pointer stays valid; count may be null.
const PsxStateRecord* psx_threads_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("threads", s, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("threads.counts", g_threads_counts, PSX_STATE_DIAGNOSTIC),
    };
    if (count) *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

const PsxHostThread* psx_host_thread_table(void) { return s.host_threads; }

// The ring and counts psx_fiber.h lets reports read.
const ThreadsCounts& psx_threads_counts() { return g_threads_counts; }
