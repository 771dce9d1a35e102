/* The fast page's loop of the interpreter's run loop (interp_run_loop.cpp, its one includer): the
 * instructions of one main-RAM page with marks and no hooks, run from their decode records while
 * each falls through, branches or jumps within the page, with the fused test standing in for the
 * run loop's full transfer. It returns to the run loop, whose record (Run) gives it the full
 * transfer and the new run of marks. Private to exec/. */
#ifndef PSX_EXEC_INTERP_FAST_LOOP_H
#define PSX_EXEC_INTERP_FAST_LOOP_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/dirty_ram.h"
#include "core/psx_cycles.h"
#include "exec/interp_exec_inline.h"
#include "exec/interp_internal.h"
#include "exec/interp_threaded.h"
#include "exec/irq_delivery_internal.h"
#include "exec/overlay_loader_internal.h"
#include "exec/scheduler_internal.h"

namespace {

// The fast page's loop, out of line: inside the run loop the compiler kept the PC, the word and
// the page's pointers on the stack, read again by every instruction; here they stay in registers.
// It runs while each instruction falls through, branches or jumps within the page (taking the run
// loop's full transfer there when the fused tests do not hold), and returns where the run loop
// takes over.
struct LoopMarks {
    uint32_t from, to, drops;
};
struct FastLoop {
    const uint8_t* host = nullptr;     // the fast page's host bytes
    InterpDecoded* records = nullptr;  // and its decode records
    uint64_t n = 0;                    // the run's step count (in and out)
    uint64_t n_end = 0;                // the fused transfer's bounds (see RunLoop::full_transfer)
    uint32_t seq = 0, room = 0;
    // The drop count when seq was set: the settle count moves with it (dirty_ram_note_marks_dropped),
    // so a settle count that moved exactly as far as the drop count moved for nothing else.
    uint32_t seq_drops = 0;
    // seq + 1 where at seq an interrupt status read could run nothing but the clock's bookkeeping
    // (interp_status_read_can_be_quiet); else a count below seq, which the count never reaches.
    uint32_t quiet_read_seq = 0;
    uint32_t page_phys = 0;
    LoopMarks loop = {1, 0, 0};  // the loop's run of marks, found written
    bool at_transfer = false;    // in: pc is the target of a counted transfer within the page
    uint32_t pc = 0;             // in and out
    uint32_t next = 0;           // out: the next PC of kFastFell and kFastLeaves
};
// The full transfer's outcomes (see RunLoop::full_transfer).
enum : int { kTransferEnded, kTransferFast, kTransferSlow };
enum FastExit : int {
    kFastLeaves,        // fell through to the next page's first word (next)
    kFastFell,          // a general instruction fell through (next)
    kFastTransfer,      // a transfer the run loop's transfer takes (counted there)
    kFastEnded,         // the full transfer of a transfer within the page ended the run
    kFastSlow,          // it went on outside the fast fetch (at cpu->pc)
    kFastNewPage,       // it went on in another fast page (at cpu->pc)
    kFastFullTransfer,  // (inside the loop) the fused tests did not let a transfer go on
};
// f's address read again from its stack slot at each use (none on the hot path): kept in a
// register, it took one the page's pointers need; then those were read from the stack on every
// instruction.
using FastLoopSlot = FastLoop* volatile const&;
// The hooks a transfer's target is offered to: the full transfer calls them, and a transfer may
// go on fused only while none is set.
inline bool function_hooks_live() {
    const auto& h = g_interp_hook_settings.g_interp_hooks;
    return h.mod_function_entry || h.mod_function_replacement || h.text_function_entry;
}
// After a settle (every device read makes one) the fused test no longer stands for the full
// transfer's tests; these are them, read again, for a counted transfer to pc within the fast page
// below the poll and guard bounds: no return from exception pending, the interrupt check quiet
// (its room), no call bail, the quiet modes, no live loader or function hook, no per-instruction
// hook. Any of them failing leaves the decision to the full transfer, which reads them again.
// On success the fused test stands from here on, as after a full transfer that went on, and the
// clock's call-outs are watched from here.
__attribute__((noinline)) bool fused_read_again(CPUState* cpu, FastLoop& f, uint32_t pc, int64_t left, uint32_t seq) {
    if (left <= 0 || g_irq_delivery.g_rfe_escape_pending || (pc & 3)) return false;
    const uint32_t room = interp_irq_quiet_room(cpu);
    if (room == 0 || g_scheduler.g_psx_call_bail || !interp_irq_quiet_modes()) return false;
    if (g_overlay_loader.g_overlay_loader_live || function_hooks_live() || interp_hooks_live())
        return false;
    f.seq = seq;
    f.seq_drops = dirty_ram_marks_drops();
    f.room = room;
    const bool quiet = !io_dispatch_touch_mark() && !psx_cycles_local_accumulator() && interp_status_read_can_be_quiet();
    f.quiet_read_seq = quiet ? seq + 1u : seq - 1u;
    psx_cycles_clear_called_out();
    return true;
}
// The one move of the count since the fused test last stood may be an interrupt status read's
// quiet way (timed_load_word's mark) where such a read could call nothing and the clock ran
// nothing but its bookkeeping since: the switches are then as that test found them, and of the
// interrupt check's state only the clock moved (SR, Cause, I_STAT and I_MASK stand; the read
// copied the touch mark, 0 there, and no local accumulator was set), so only its room is new, the
// one the read reported (the count, batch and deadline stand while the settle count does, as the
// fused test's room does); the fused test after it asks the bound, no return from exception can
// be pending (an RFE moves the count), and a transfer within the page is aligned. In line in the
// fast loop, out of its hot path.
// t: the fast loop's copy of f's seq, room and quiet_read_seq (f has them after its exit).
struct FusedTest {
    uint32_t seq, room, quiet_read_seq;
};
// True where the fused test then stands and its bounds hold (steps left, the pending cycles
// below the room). The drop count moves with the settle count (no marks were dropped on the quiet
// read's way): where it alone moved the count, the fused test stands as it stood (marks are no
// switch and no part of the interrupt check) and only the closed run of marks is gone; elsewhere
// that run stands if the drop count does (from 1: none).
// closed_from: the fast loop's copy of f.loop.from.
// fs: read only off the quiet way (read ahead of the test, it took a load the quiet way never used).
__attribute__((always_inline)) inline bool fused_after_settle(CPUState* cpu, FastLoopSlot fs, FusedTest& t, uint32_t pc,
                                                             int64_t left, uint32_t& closed_from) {
    const uint32_t seq = dirty_ram_settle_seq();
    if (!(seq == t.quiet_read_seq && dirty_ram_quiet_read() == seq && !psx_cycles_called_out())) {
        FastLoop& f = *fs;
        const uint32_t drops = dirty_ram_marks_drops();
        if (drops != f.loop.drops) closed_from = f.loop.from = 1;
        // Read again: held from the fused test's compare, it took a load of its own there.
        const uint32_t moved = seq - *static_cast<volatile uint32_t*>(&t.seq);
        if (moved == drops - f.seq_drops) {
            t.quiet_read_seq += moved;
            t.seq = seq;
            f.seq_drops = drops;
            return left > 0 && g_interp.g_interp_pending_cycles < t.room;
        }
        f.quiet_read_seq = t.quiet_read_seq;
        const bool on = fused_read_again(cpu, f, pc, left, seq);
        t = {f.seq, f.room, f.quiet_read_seq};
        return on && left > 0 && g_interp.g_interp_pending_cycles < t.room;
    }
    const uint32_t room = dirty_ram_quiet_room();
    if (g_interp.g_interp_pending_cycles >= room) return false;
    t.seq = seq;
    t.quiet_read_seq = seq + 1u;
    // Stored alone: a pair with the count went through vector registers, three host instructions
    // more.
    *static_cast<volatile uint32_t*>(&t.room) = room;
    return left > 0;
}

// The fast loop's own state beside f, in registers: its locals, which the record names by
// reference as a closure would (a record of the values themselves cost 0.3% more host
// instructions under profile feedback, its fields coalesced otherwise).
struct FastRegs {
    uint32_t& pc;
    // The steps left below f's n_end, counted down: the run's count is n_end less it. With the
    // count and its bound both held, one of them lived on the stack.
    int64_t& left;
    uint32_t& page_phys;
    // The closed run of marks: while the settle count stands at t.seq, so does the drop count,
    // which is the run's own (or from is 1: no run) wherever t.seq is set (see fused_after_settle;
    // the full transfer's setting has no run).
    uint32_t& closed_from;
    uint32_t& closed_to;
    // pc's offset in its page, kept beside it (pc is word aligned in the loop): falling through
    // moves both on and finds the page's end where the offset reaches it, with no mask per
    // instruction. In address width, so it indexes without a widening move. The same for any
    // transfer within the page, the full transfer included; off is pc's on the ways that go on.
    // Read only where the tag test indexes the tags by it; without the tag test the page's end is
    // pc's low bits and the offset is left to the compiler to drop.
    size_t& off;
    // pc's record without the tag test, moved on beside pc: it took an add per instruction to
    // index by the offset, and the offset a register. With the tag test, indexing by the offset
    // it keeps anyway cost no more (the record then cost 0.1% more host instructions).
    InterpDecoded*& rec;
};

INTERP_INLINE void fast_reload_marks(FastLoopSlot f, FastRegs& x) {
    x.closed_from = f->loop.from;
    x.closed_to = f->loop.to;
}
INTERP_INLINE void fast_reload(FastLoopSlot f, FastRegs& x, FusedTest& t) {
    t = {f->seq, f->room, f->quiet_read_seq};
    x.page_phys = f->page_phys;
    fast_reload_marks(f, x);
}
INTERP_INLINE void fast_store_fused(FastLoopSlot f, const FusedTest& t) {
    f->seq = t.seq;
    f->room = t.room;
    f->quiet_read_seq = t.quiet_read_seq;
}

// A transfer within the fast page, counted, with its target in x.pc: -1 when it goes on there,
// else kFastFullTransfer. With nothing switched, the interrupt check quiet and no poll or guard
// due, all the tests of the full transfer would let it go on unchanged, in the same page. Since
// the full transfer that found the interrupt check quiet and no return from exception pending,
// only the pending charge can have moved what the check reads (an RFE moves the settle count).
// run_to: the end of the run of marks, which a branch's quiet slot leaves to here (see
// interp_fast_slot): stored on every way but the one that replaces it at once.
template <class Run>
INTERP_INLINE int fast_fused(CPUState* cpu, FastLoopSlot f, FastRegs& x, FusedTest& t, uint32_t run_to, Run& run) {
    InterpPendingMarks& m = dirty_ram_interp_marks();
    if (__builtin_expect(dirty_ram_settle_seq() == t.seq, 1)) {
        if (!__builtin_expect(x.left > 0 && g_interp.g_interp_pending_cycles < t.room, 1)) {
            m.to = run_to;
            return kFastFullTransfer;
        }
    } else {
        m.to = run_to;
        if (!fused_after_settle(cpu, f, t, x.pc, x.left, x.closed_from)) return kFastFullTransfer;
        // Read back, so that the value needs no register across the call.
        run_to = *static_cast<volatile uint32_t*>(&m.to);
    }
    g_interp.s_last_dirty_irq_pump_insns = g_interp_counts.g_dirty_ram_insns_run;
    // The loop closed the same run of marks as on its last pass, which that pass found written,
    // and no marks have been dropped since (the settle count stands).
    if (run_to == x.closed_to && m.from == x.closed_from) {
        // Two plain stores (the volatile one keeps the compiler from packing the pair through
        // vector registers, two host instructions more).
        m.from = x.pc;
        *static_cast<volatile uint32_t*>(&m.to) = x.pc - 4u;
        return -1;
    }
    m.to = run_to;
    // A branch not taken only extends the run (the new run's early way; the page has marks and
    // pc, after the slot, is not the page's first word).
    if (x.pc == run_to + 4u && m.page == x.page_phys) return -1;
    run.loop_marks_at(x.pc);
    fast_reload_marks(f, x);
    return -1;
}

// The same, with the run loop's full transfer where the fused tests do not let it go on: -1
// when it goes on in this page, else the loop's exit.
template <bool C, class Run>
INTERP_INLINE int fast_transferred(CPUState* cpu, FastLoopSlot f, FastRegs& x, FusedTest& t, const uint8_t* host,
                                   uint32_t run_to, Run& run) {
    const int e = fast_fused(cpu, f, x, t, run_to, run);
    if (__builtin_expect(e != kFastFullTransfer, 1)) return e;
    fast_store_fused(f, t);
    cpu->pc = x.pc;
    const uint64_t n = f->n_end - x.left;
    const int r = run.full_transfer(n);
    fast_reload(f, x, t);
    x.left = int64_t(f->n_end - n);
    x.pc = cpu->pc;
    x.off = x.pc & 0xFFCu;
    x.rec = interp_page_record(f->records, x.off);
    // The same host bytes are the same records (both follow the page's low address bits).
    // An instruction cache switched on under a loop built without its tag test (a state loaded
    // from a call-out) takes the loop again from the run loop, which picks the loop with it.
    if (r == kTransferFast && f->host == host && (C || psx_icache_active() <= 0)) return -1;
    return r == kTransferEnded ? kFastEnded : r == kTransferFast ? kFastNewPage : kFastSlow;
}

// The fast loop's steps, in line. A step with an outcome writes it through a reference, as the
// loop's own code assigned it: returned (a merge of the returns, tested again in the loop), it
// moved the loop's registers. The slot's run stays in the loop: as a step, written either way,
// it moved them too.

// The loop's entry: its state from f, and the transfer to pc that it was entered at.
template <bool C, class Run>
INTERP_INLINE void fast_enter(CPUState* cpu, FastLoopSlot f, FastRegs& x, FusedTest& t, const uint8_t* host,
                              InterpDecoded* records, Run& run, int& exit) {
    fast_reload(f, x, t);
    x.left = int64_t(f->n_end - f->n);
    x.off = x.pc & 0xFFCu;
    x.rec = interp_page_record(records, x.off);
    if (f->at_transfer) exit = fast_transferred<C>(cpu, f, x, t, host, dirty_ram_interp_marks().to, run);
}

// After a quiet slot, the transfer to next within the page; exit: -1 where it goes on there, else
// the loop's exit. It leaves cpu->pc to the full transfer, its only reader before the loop's exits
// (fast_transferred stores it there).
template <bool C, class Run>
INTERP_INLINE void fast_jump_in_page(CPUState* cpu, FastLoopSlot f, FastRegs& x, FusedTest& t, const uint8_t* host,
                                     InterpDecoded* records, uint32_t next, Run& run, int& exit) {
    g_interp_counts.g_dirty_ram_insns_run += 2;  // the branch and its slot
    const uint32_t slot_pc = x.pc + 4;
    x.pc = next;
    // Before the transfer, from next: after it, from pc, the compiler moved the value through
    // one more register.
    x.off = next & 0xFFCu;
    x.rec = interp_page_record(records, x.off);
    exit = fast_transferred<C>(cpu, f, x, t, host, slot_pc, run);
}

// A branch or jump that leaves the loop after its slot (sr): the run loop's transfer takes it.
INTERP_INLINE void fast_slot_leaves(CPUState* cpu, FastRegs& x, int sr, uint32_t next) {
    if (sr != 1) cpu->pc = next;
    if (sr == kInterpSlotUncounted) {
        dirty_ram_interp_marks().to = x.pc + 4;
        ++g_interp_counts.g_dirty_ram_insns_run;
    }
}

// The loop's exit: its state back to f, for the run loop.
INTERP_INLINE void fast_leave(FastLoopSlot f, FastRegs& x, const FusedTest& t, int exit) {
    if (exit == kFastLeaves) dirty_ram_interp_marks().to = f->next - 4u;
    fast_store_fused(f, t);
    f->pc = x.pc;
    f->n = f->n_end - x.left;
}

// The end of the run of marks written ahead of a refill (interp_icache_tag_test_at's before).
inline void fast_marks_end_at(uint32_t at) { dirty_ram_interp_marks().to = at; }

// The record kinds in their order (the fast loop's table of handlers follows it).
#define FAST_ALU_KINDS(X)                                                                        \
    X(IK_NOP) X(IK_SLL) X(IK_SRL) X(IK_SRA) X(IK_SLLV) X(IK_SRLV) X(IK_SRAV) X(IK_ADDU) X(IK_SUBU) \
    X(IK_AND) X(IK_OR) X(IK_XOR) X(IK_NOR) X(IK_SLT) X(IK_SLTU) X(IK_ADDIU) X(IK_SLTI) X(IK_SLTIU)  \
    X(IK_ANDI) X(IK_ORI) X(IK_XORI) X(IK_LUI)
#define FAST_LOAD_KINDS(X) X(IK_LB) X(IK_LBU) X(IK_LH) X(IK_LHU) X(IK_LW)
#define FAST_REST_KINDS(X)                                                                       \
    X(IK_MFHI) X(IK_MFLO) X(IK_MTHI) X(IK_MTLO) X(IK_MULT) X(IK_MULTU) X(IK_DIV) X(IK_DIVU) X(IK_BEQ) \
    X(IK_BNE) X(IK_BLEZ) X(IK_BGTZ) X(IK_BLTZ) X(IK_BGEZ) X(IK_J) X(IK_JR) X(IK_GENERAL)
#define FAST_OTHER_KINDS(X) FAST_LOAD_KINDS(X) X(IK_SB) X(IK_SH) X(IK_SW) FAST_REST_KINDS(X)
#define FAST_KIND_ENTRY(K) K,
constexpr uint8_t kFastKindOrder[] = {FAST_ALU_KINDS(FAST_KIND_ENTRY) FAST_OTHER_KINDS(FAST_KIND_ENTRY)};
#undef FAST_KIND_ENTRY
constexpr bool fast_kinds_in_order() {
    for (uint32_t i = 0; i < sizeof kFastKindOrder; ++i)
        if (kFastKindOrder[i] != i) return false;
    return sizeof kFastKindOrder == IK_COUNT && kFastKindOrder[IK_LAST_ALU] == IK_LUI;
}
static_assert(fast_kinds_in_order(), "the handler table lists every kind in order");

// The loop itself, out of line: inside the run loop the compiler kept the PC, the word and the
// page's pointers on the stack, read again by every instruction; here they stay in registers.
// Its pass stays in its body: as a step of its own it cost 0.4% more host instructions (the
// handlers' tails kept fewer registers).
// Run: the run loop's record, with full_transfer (taken where the fused tests do not let a
// transfer within the page go on) and loop_marks_at (the new run of marks for such a transfer
// that went on). C: the instruction cache is on; with it off (a session switch) no tag test
// can refill, so that loop has none, and the run loop picks the loop at each entry.
template <class Run, bool C>
__attribute__((noinline)) int fast_loop(CPUState* cpu, FastLoop& f_in, Run& run) {
    FastLoop* volatile const f = &f_in;
    const uint8_t* const host = f->host;
    InterpDecoded* const records = f->records;
    const InterpFastPage fp{host, records};
    uint32_t pc = f->pc;
    int64_t left;
    // The fused test's state, read on every transfer: kept here, where it needs no reload of f.
    // It is written back to f where the full transfer or the exit may read it; the rest is read
    // again after each call that may change it.
    FusedTest t;
    uint32_t page_phys, closed_from, closed_to;
    size_t off;
    InterpDecoded* rec;
    FastRegs x{pc, left, page_phys, closed_from, closed_to, off, rec};
    int exit = -1;
    fast_enter<C>(cpu, f, x, t, host, records, run, exit);
    const uint8_t* const tags = reinterpret_cast<const uint8_t*>(psx_icache_tags());
    // With the cache off, the idle load-use step's handlers by record kind, reached through one
    // table load and jump (a switch in a position-independent build added the table's base to
    // each entry first). An ALU instruction leaves the step idle, so its handler goes straight on
    // to the next record's. Kinds no record holds take the undecoded way, which decodes the word
    // again. With the cache on, the tag test ahead of each record left the table's loop more
    // host instructions than the switch's (the demo's polling loops most of all): that loop
    // takes no label's address, so the handlers behind them are dropped from it.
    const void* const* idle_ops = nullptr;
    if constexpr (!C) {
#define FAST_IDLE_LABEL(K) &&idle_##K,
#define FAST_U &&idle_IK_UNDECODED,
#define FAST_U16 FAST_U FAST_U FAST_U FAST_U FAST_U FAST_U FAST_U FAST_U FAST_U FAST_U FAST_U FAST_U FAST_U FAST_U FAST_U FAST_U
        static const void* const ops[256] = {
            FAST_ALU_KINDS(FAST_IDLE_LABEL) FAST_OTHER_KINDS(FAST_IDLE_LABEL)
            FAST_U16 FAST_U16 FAST_U16 FAST_U16 FAST_U16 FAST_U16 FAST_U16 FAST_U16 FAST_U16 FAST_U16 FAST_U16 FAST_U16 FAST_U16
            FAST_U};
        static_assert(IK_COUNT + 13 * 16 == IK_UNDECODED);
#undef FAST_U16
#undef FAST_U
#undef FAST_IDLE_LABEL
        idle_ops = ops;
    }
    while (exit < 0) {
        // With the cache on, a use in registers on every pass, which weighs for keeping them
        // there (with it off, records are found from the last one, and the use cost a register
        // the handlers wanted). The host bytes are read only by slots and fresh decodes, which
        // may take them from memory; the tags' fixed address goes into the tag test's
        // addressing (held in a register, it was moved in again on every pass).
        if constexpr (C) __asm__("" ::"r"(records));
        uint32_t next;
        InterpDecoded* d;
        int res;
        // The run of marks ends at pc from here on: the handlers of the kinds that can reach a
        // reader write that, and so do a refill and the exits (an ALU kind reaches none).
        if constexpr (C) interp_icache_tag_test_at(cpu, x.pc, x.off, false, fast_marks_end_at, tags);
        // The page's record, trusted without the word (see interp_code_page).
        d = C ? interp_page_record(records, x.off) : x.rec;
        if constexpr (C) {
            res = interp_decoded_run(cpu, d, x.pc, 0, next, &fp);
        } else {
            if (__builtin_expect(g_interp.g_interp_sb_idle == kInterpSbIdle, 1)) goto *idle_ops[d->kind];
            res = interp_decoded_run_busy(cpu, d, x.pc, next, &fp);
        }
        goto ran;
#define FAST_IDLE_ALU(K)                                                         \
    idle_##K : __attribute__((unused));                                          \
        interp_decoded_body<false, kPendingNone, true>(cpu, d, x.pc, next, &fp, K); \
        goto idle_alu_done;
        FAST_ALU_KINDS(FAST_IDLE_ALU)
#undef FAST_IDLE_ALU
    idle_alu_done:
        --x.left;
        ++g_interp_counts.g_dirty_ram_insns_run;
        x.pc += 4;
        __asm__("" : "+r"(x.pc));
        ++x.rec;
        if (__builtin_expect((x.pc & 0xFFCu) == 0, 0)) goto leaves;
        d = x.rec;
        if constexpr (!C) goto *idle_ops[d->kind];
        res = 0;  // (never reached with the cache on)
        goto ran;
#define FAST_IDLE_OTHER(K)                                                             \
    idle_##K : __attribute__((unused));                                                \
        res = interp_decoded_body<false, kPendingNone, true>(cpu, d, x.pc, next, &fp, K); \
        goto ran;
        FAST_LOAD_KINDS(FAST_IDLE_OTHER) FAST_REST_KINDS(FAST_IDLE_OTHER) FAST_IDLE_OTHER(IK_UNDECODED)
#undef FAST_IDLE_OTHER
        // An idle store that the quick RAM way took leaves the step idle, as an ALU kind does:
        // its handler goes on to the next record's as theirs do.
#define FAST_IDLE_STORE(K, W, FN, STD)                                                              \
    idle_##K : __attribute__((unused));                                                             \
        dirty_ram_interp_marks().to = x.pc;                                                         \
        res = interp_decoded_store<W, true, true>(cpu, d, x.pc, cpu->FN, STD, cpu->gpr[d->rt], true); \
        if (__builtin_expect(res == kInterpStoredQuick, 1)) goto idle_alu_done;                    \
        goto ran;
        FAST_IDLE_STORE(IK_SB, 1, write_byte, psx_write_byte)
        FAST_IDLE_STORE(IK_SH, 2, write_half, psx_write_half)
        FAST_IDLE_STORE(IK_SW, 4, write_word, psx_write_word)
#undef FAST_IDLE_STORE
    ran:
        // Counted here for the two ways that go on; the exits to the run loop count there.
        --x.left;
        if (__builtin_expect(res == 0, 1)) {
            ++g_interp_counts.g_dirty_ram_insns_run;
            x.pc += 4;
            // Kept in place: otherwise the compiler computes pc + 4 into another register and
            // copies it back on every pass.
            __asm__("" : "+r"(x.pc));
            ++x.rec;
            // It stays in the page unless it crossed into the next one.
            if constexpr (C) {
                x.off += 4;
                if (__builtin_expect(x.off != 0x1000u, 1)) continue;
            } else if (__builtin_expect((x.pc & 0xFFCu) != 0, 1)) {
                continue;
            }
        leaves:
            f->next = x.pc;
            exit = kFastLeaves;
            break;
        }
        if (res == kInterpFellToNext) {
            ++x.left;
            f->next = next;
            exit = kFastFell;
            break;
        }

        if (res == kInterpBranchDecided || res == kInterpBranchDecidedBusy) {
            // A branch or jump with its next PC in next: its slot here, so that only that PC
            // lives across the slot, then the transfer. The next PC stays in the register (the
            // store to cpu->pc is for the readers beyond the loop). A quiet slot leaves the end
            // of the run of marks, the slot, to the ways on from here.
            InterpDecoded* const branch = C ? interp_page_record(records, x.off) : x.rec;
            const int sr = res == kInterpBranchDecided ? interp_fast_slot<true, C>(cpu, x.pc, fp, branch)
                                                       : interp_fast_slot<false, C>(cpu, x.pc, fp, branch);
            // (The page test on the difference: as a shift, its result was kept on the stack.)
            if (__builtin_expect(sr == kInterpSlotUncounted && (next ^ x.pc) < 0x1000u, 1)) {
                fast_jump_in_page<C>(cpu, f, x, t, host, records, next, run, exit);
                continue;
            }
            fast_slot_leaves(cpu, x, sr, next);
            // Taken again from the register here: else the count before the branch's step
            // lived across the slot beside the count after it, for this way alone.
            __asm__("" : "+r"(x.left));
        }
        ++x.left;
        exit = kFastTransfer;
    }
    fast_leave(f, x, t, exit);
    return exit;
}

}  // namespace

#endif
