/* Private seams between the interpreter's files: the pending-cycle accumulator, the RAM fast
 * path and the counters they share. Included only by exec/ sources. */
#ifndef PSX_EXEC_INTERP_INTERNAL_H
#define PSX_EXEC_INTERP_INTERNAL_H

#include <stdint.h>

#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "exec/idle_skip_internal.h"
#include "core/interrupt_state.h"
#include "exec/irq_delivery_internal.h"
#include "exec/irq_service_internal.h"
#include "core/cpu_unit_timing.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp.h"
#include "exec/interp_hooks.h"
#include "exec/overlay_loader.h"

/* Cycles charged by interpreted instructions but not yet handed to the guest clock. They are
 * folded in before anything reads the clock (slow loads, interrupt checks, nested calls; the
 * multiplier reads it unsettled where it can) and whenever a run ends, so devices never see a
 * stale count for long. */
/* The registers 1..31 whose load-use countdown may be non-zero; the others' are 0. A hand-over of
 * an issued load adds its register; anything that lets other code at the CPU record (a call-out,
 * an entry) sets every bit, bit 0 included, which has the next step scan the record again. */
/* Set while the load-use step of the hook-free handlers is known to be one cycle and nothing
 * else: no countdown runs (the mask is 0 and the waited register's is 0), no load is issued and
 * the hand-over slots already hold what a hand-over of no load writes; nor is a load's result
 * pending (c->delay_reg is 0). Only their full step sets
 * it; whatever may touch the record's load fields clears it (interp_sb_forget, loads, a cache
 * refill, the general step). */
/* g_interp_sb_idle's values. Loaded and counting are the full step's two common states after a
 * load, each with its own shorter step. Loaded: the load just retired and left no countdown
 * (the waited register 0, the mask 0, its own issue pending with a non-zero count): a RAM load
 * issued while idle, a record's RAM load whose retire left the mask 0, or a timed load found to
 * leave that. Counting: the only countdown is the waited register's, non-zero, the mask exactly
 * its bit, none issued.
 * Only the step keeps them; whatever clears the idle state clears them too. */
enum : uint8_t { kInterpSbBusy = 0, kInterpSbIdle = 1, kInterpSbLoaded = 2, kInterpSbCounting = 3,
                 // Never a state: a step's caller that knows it is in the loaded state says so
                 // (the dispatch of the instruction right after a load read it), and no state is read.
                 kInterpSbKnownLoaded = 0xFE };
/* Other code may have had the CPU record: the next step scans it again. */
static inline void interp_sb_forget(void) {
    g_interp.g_interp_sb_mask = ~0u;
    g_interp.g_interp_sb_idle = 0;
}
/* The settle up to its charge: the cycles owed, which the caller hands to the clock. Flushed:
 * with the pending marks written already. */
static inline uint32_t interp_settle_owed_flushed(void) {
    interp_sb_forget();
    dirty_ram_note_settle();
    const uint32_t n = g_interp.g_interp_pending_cycles;
    g_interp.g_interp_pending_cycles = 0;
    return n;
}
static inline uint32_t interp_settle_owed(void) {
    dirty_ram_flush_interp_marks();
    return interp_settle_owed_flushed();
}
static inline void interp_settle_cycles(void) {
    if (const uint32_t n = interp_settle_owed()) psx_cyc_charge_inline(n);
}

/* The clock's exact count without a settle, in the clock's plain mode (psx_cyc_plain_mode).
 * False where only a settle can tell. */
static inline bool interp_clock_now_unsettled(uint64_t* now) {
    if (!psx_cyc_plain_mode()) return false;
    *now = psx_cycles_count() + psx_cycles_batch() + g_interp.g_interp_pending_cycles;
    return true;
}
/* The multiplier's timing. While the load-use step is idle (the waited register's countdown is 0,
 * so a stall has no countdown to shorten) it reads the count unsettled and charges a stall as
 * pending cycles; otherwise it settles and asks the clock's model. */
static inline void interp_muldiv_set(CPUState* c, uint32_t latency) {
    uint64_t now;
    if (g_interp.g_interp_sb_idle == kInterpSbIdle && interp_clock_now_unsettled(&now)) {
        c->muldiv_ready_cycle = now + latency;
        return;
    }
    interp_settle_cycles();
    psx_muldiv_set(c, latency);
}
static inline void interp_muldiv_stall(CPUState* c) {
    uint64_t now;
    if (g_interp.g_interp_sb_idle == kInterpSbIdle && interp_clock_now_unsettled(&now)) {
        const uint64_t ready = c->muldiv_ready_cycle;
        if (now >= ready) return;
        if (ready == now + 1) c->muldiv_ready_cycle = now;  // a single remaining cycle is absorbed
        else g_interp.g_interp_pending_cycles += uint32_t(ready - now);
        return;
    }
    interp_settle_cycles();
    psx_muldiv_stall(c);
}

/* Guest RAM as the host sees it (fetched once). */
__attribute__((always_inline)) static inline uint8_t* interp_ram(void) {
    if (__builtin_expect(g_interp_cache.g_interp_ram == nullptr, 0)) g_interp_cache.g_interp_ram = memory_get_ram_ptr();
    return g_interp_cache.g_interp_ram;
}
static inline int interp_is_ram(uint32_t addr) {
    return addr < 0xC0000000u && (addr & 0x1F800000u) == 0;
}
/* The instruction word at `pc`: main RAM directly, anything else through the read accessor. */
static inline uint32_t interp_fetch(CPUState* cpu, uint32_t pc) {
    if (interp_is_ram(pc)) {
        uint32_t w;
        __builtin_memcpy(&w, interp_ram() + ((pc & 0x1FFFFFFCu) & psx_ram_mask()), 4);
        return w;
    }
    return cpu->read_word(pc & ~3u);
}
/* The scratchpad is the data cache's own memory, off the bus: an instruction fetch there, in any
 * segment, finds nothing and raises an instruction bus error with EPC at the fetch. Every other
 * address a fetch reaches is read as interp_fetch reads it, I/O registers with their read rules.
 * True when it raised (cpu.pc at the vector). */
static inline bool interp_fetch_faults(CPUState* cpu, uint32_t pc) {
    if (__builtin_expect(pc >= 0xC0000000u || (pc & 0x1FFFFC00u) != 0x1F800000u, 1)) return false;
    interp_raise_exception(cpu, 6, pc, 0, 0);  // IBE
    return true;
}
static inline uint32_t interp_phys(uint32_t a) { return a & 0x1FFFFFFFu; }
static inline uint32_t interp_ram_offset(uint32_t a) {
    uint32_t p = a & 0x1FFFFFFFu;
    return (p & 0x1F800000u) == 0 ? (p & psx_ram_mask()) : p;
}

/* An interrupt check now would return at its first test without delivering, servicing a device
 * or switching a thread: nothing is pending and enabled (the check's own early-out rules), no
 * handler or deferred switch is in progress, and folding the outstanding charges cannot reach
 * the device service deadline, and no device register was touched since the last check (the
 * wait-loop detector looks there). Pumps then skip the check; only its path counters differ. A
 * pending state save and the idle detector (unknown or on) need the check's quiet path itself. */
// The two halves of the test. The modes change only in code the interpreter calls out to; the
// clock, SR and Cause can move between call-outs.
static inline int interp_irq_quiet_modes(void) {
    // A switch set between checks reaches the device accesses here, at the latest on the next run.
    io_dispatch_set_touch_mark(g_idle_skip_switches.g_poll_skip_enabled != 0 || g_idle_skip_switches.g_idle_skip_enabled != 0);
    if (g_irq_delivery.g_psx_check_interrupts_hook || psx_cycles_replay_active() || psx_cycles_step_conservative()) return 0;
    if (g_irq_service_requests.g_psx_savestate_pending || g_idle_skip_switches.g_idle_skip_enabled != 0) return 0;
    return !interrupts_in_exception() && !interrupt_state_delivery_fields()->switch_pending;
}
static inline uint64_t interp_clock_folded(void) {
    uint64_t now = psx_cycles_count() + psx_cycles_batch();
    if (psx_cycles_local_accumulator()) now += *psx_cycles_local_accumulator();
    return now;
}
static inline int interp_irq_sr_quiet(const CPUState* cpu) {
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    const uint32_t pend = interrupts_pending();
    return !(pend ? ((sr & 1) && (sr & 0x400u)) : (sr & cpu->cop0[PSX_COP0_CAUSE] & 0x300u));
}
static inline int interp_irq_quiet_state(const CPUState* cpu) {
    if (interp_clock_folded() + g_interp.g_interp_pending_cycles >= psx_cycles_next_service() || io_dispatch_touched()) return 0;
    return interp_irq_sr_quiet(cpu);
}
/* The pending charge below which the state half holds for as long as nothing else it reads
 * changes (0: it does not hold now). Everything else it reads changes only where
 * dirty_ram_settle_seq() moves: a settle, a COP0 write, an exception, a cache refill. */
static inline uint32_t interp_irq_quiet_room(const CPUState* cpu) {
    if (!interp_irq_quiet_state(cpu)) return 0;
    const uint64_t room = psx_cycles_next_service() - interp_clock_folded();
    return room > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(room);
}
static inline int interp_irq_quiet(const CPUState* cpu) {
    return interp_irq_quiet_modes() && interp_irq_quiet_state(cpu);
}

/* g_dirty_ram_insns_run at the last interrupt pump (interp_note_pump_point). */

/* Resets of the interpreter's files; dirty_ram_interp_reset calls every one. */
void interp_cpu_reset(void);
void interp_precise_reset(void);
void interp_span_reset(void);

/* Sets the unsupported state and counts an abort. */
void interp_unsupported(uint32_t pc, uint32_t word, const char* reason);

#endif
