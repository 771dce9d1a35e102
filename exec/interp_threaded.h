/* The hook-free run loop's instruction step on pre-decoded records: one handler per instruction
 * kind, the load delay, the load-use scoreboard and the delay slot in the handlers that need
 * them. Each handler does exactly what the general decoder (interp_exec_inline.h) does for its
 * instruction without hooks; any other instruction goes to the general decoder. Private to
 * exec/. */
#ifndef PSX_EXEC_INTERP_THREADED_H
#define PSX_EXEC_INTERP_THREADED_H

#include <cassert>

#include "exec/interp_decode.h"
#include "exec/interp_exec_inline.h"

// Out of line in interp_general.cpp: the general decoder and slot, kept out of the run loop so
// its hot path keeps its registers (the slot returns 1 when it raised or ended the run, else 2,
// and leaves the load-use step busy); the fast fetch's page's rare slot of a branch at pc
// (records: the page's), the general slot, which takes the branch's decision from its record
// again; and the quiet slot whose load-use step is not idle.
int interp_general_step(CPUState* c, uint32_t pc, uint32_t w, uint32_t* next);
int interp_general_slot(CPUState* c, uint32_t slot_pc, uint32_t target, int taken);
int interp_fast_slot_general(CPUState* c, const InterpDecoded* records, uint32_t pc);
void interp_slot_busy(CPUState* c, const InterpDecoded* d, uint32_t slot_pc);
// The fast page's record at pc decoded from the page's host word and run (see
// interp_undecoded_run_local).
int interp_undecoded_run(CPUState* c, uint32_t pc, uint32_t* next, const uint8_t* host, InterpDecoded* records);

namespace {

// The load-use step with the record's register set (interp_step without the role lookup).
// I: the step began idle (g_interp_sb_idle), where the full step would only count the cycle.
// Without it the full step runs and decides whether the next one is idle.
// named by reference: read only on the ways that use it (the loaded state's does not).
// not_in: a state the caller knows the step is not in (kInterpSbIdle: none known); that state's
// short way is then left out. A wrong one would only take the full step, right in any state.
template <bool I>
INTERP_INLINE void interp_step_named(CPUState* c, const uint32_t& named, uint8_t not_in = kInterpSbIdle) {
    if constexpr (I) {
        ++g_interp.g_interp_pending_cycles;
    } else {
        // Read afresh: the fast loop's idle test then needs no register for the value. Idle is
        // not seen here (the callers test it first), and the full step is right in any state:
        // one compare with the loaded state sorts the others, so the loaded and counting states
        // (about 98 steps in 100 here) take one and two branches, the full step's way three.
        const bool known = not_in == kInterpSbKnownLoaded;
        const uint8_t st = known ? uint8_t(kInterpSbLoaded) : *static_cast<volatile const uint8_t*>(&g_interp.g_interp_sb_idle);
        if (known || (not_in != kInterpSbLoaded && __builtin_expect(st == kInterpSbLoaded, 1))) {
            // The waited register is 0 and the mask 0: the cycle, then the load's hand-over.
            uint8_t& r0 = c->load_ready[0];
            if (__builtin_expect(r0 != 0, 0)) --r0;
            else ++g_interp.g_interp_pending_cycles;
            const uint8_t is = c->load_issue_reg;
            c->load_ready[is] = uint8_t(c->load_issue_cycles);
            // Two byte stores: merged into one half-word, the pair cost four instructions.
            *static_cast<volatile uint8_t*>(&c->load_last_reg) = is;
            c->load_wait_reg = is;
            c->load_issue_reg = PSX_LOAD_REG_NONE;
            g_interp.g_interp_sb_mask = 1u << is;
            g_interp.g_interp_sb_idle = kInterpSbCounting;
            return;
        }
        if (not_in != kInterpSbCounting && __builtin_expect(st > kInterpSbLoaded, 1)) {
            // Counting: the countdown absorbs the cycle and ends early when the instruction
            // names its register; a hand-over of no load.
            const uint32_t t = c->load_wait_reg;
            const uint32_t left = (named >> t) & 1u ? 0u : c->load_ready[t] - 1u;
            c->load_ready[t] = uint8_t(left);
            c->load_ready[PSX_LOAD_REG_NONE] = uint8_t(c->load_issue_cycles);
            c->load_last_reg = PSX_LOAD_REG_NONE;
            if (left == 0) {
                g_interp.g_interp_sb_mask = 0;
                g_interp.g_interp_sb_idle = c->delay_reg == 0 ? kInterpSbIdle : kInterpSbBusy;
            }
            return;
        }
        interp_step_cycle<false>(c);
        if (__builtin_expect(g_interp.g_interp_sb_mask != 0, 0)) {
            if (__builtin_expect(g_interp.g_interp_sb_mask & 1u, 0)) interp_sb_rescan(c);
            interp_step_clear(c, named);
        }
        const bool none_issued = c->load_issue_reg == PSX_LOAD_REG_NONE;
        interp_handover(c);
        g_interp.g_interp_sb_idle = none_issued && g_interp.g_interp_sb_mask == 0 && c->load_ready[c->load_wait_reg] == 0 &&
                           c->delay_reg == 0;
    }
}

// The held-back result of a load becomes the pending load (after a pending load to another
// register is written; one to the same register is dropped). I: the load was issued while idle,
// so none was pending (nothing in between can leave one: an exception entry commits it).
template <bool I>
INTERP_INLINE void interp_load_delayed(CPUState* c, uint32_t t, uint32_t value) {
    const uint32_t dr = c->delay_reg;
    if (!I && dr && dr != t) c->gpr[dr] = c->delay_value;
    c->delay_reg = uint8_t(t);
    c->delay_value = value;
    c->delay_aged = 0;
}

// The page the run loop's fast fetch runs in: its host bytes and its decode records.
struct InterpFastPage {
    const uint8_t* host;
    InterpDecoded* records;
};

template <bool I>
INTERP_INLINE int interp_decoded_slot_ram(CPUState* c, uint32_t slot_pc, uint32_t target, int taken);

// A branch's or jump's decision from its record (kinds IK_BEQ to IK_JR): whether it is taken, and
// its target.
INTERP_INLINE bool interp_branch_decide(const CPUState* c, const InterpDecoded* d, uint32_t kind, uint32_t pc,
                                        uint32_t& target) {
    assert(kind >= IK_BEQ && kind <= IK_JR);
    const uint32_t* r = c->gpr;
    target = pc + 4 + d->imm;
    switch (kind) {
    case IK_BEQ: return r[d->rs] == r[d->rt];
    case IK_BNE: return r[d->rs] != r[d->rt];
    case IK_BLEZ: return int32_t(r[d->rs]) <= 0;
    case IK_BGTZ: return int32_t(r[d->rs]) > 0;
    case IK_BLTZ: return int32_t(r[d->rs]) < 0;
    case IK_BGEZ: return int32_t(r[d->rs]) >= 0;
    case IK_J: target = ((pc + 4) & 0xF0000000u) | d->imm; return true;
    default: target = r[d->rs]; return true;  // IK_JR
    }
}

// The general step with the next PC in the caller's variable, whose address then never escapes.
// A general instruction that falls through returns kInterpFellToNext, with its next PC in `next`;
// every other kind that falls through returns 0 and goes on at pc + 4. In the fast fetch's page a
// branch or jump returns kInterpBranchDecided (its step began idle) or kInterpBranchDecidedBusy,
// with its next PC in `next` and its slot not run: the fast loop runs it (interp_fast_slot). Every
// other transfer returns 1.
constexpr int kInterpFellToNext = 2;
constexpr int kInterpBranchDecided = 3;
constexpr int kInterpBranchDecidedBusy = 4;
constexpr int kInterpSlotUncounted = 3;  // (a slot's outcome, see interp_fast_slot)
// A fast page's record not decoded since its word was written, decoded from the page's host word
// and run, out of line (interp_general.cpp), with the next PC in the caller's variable.
INTERP_INLINE int interp_undecoded_run_local(CPUState* c, uint32_t pc, uint32_t& next, const InterpFastPage* fp) {
    uint32_t nx = pc + 4;  // read back only where the run set it
    const int res = interp_undecoded_run(c, pc, &nx, fp->host, fp->records);
    next = nx;
    return res;
}
INTERP_INLINE int interp_general_step_local(CPUState* c, uint32_t pc, uint32_t w, uint32_t& next) {
    uint32_t nx = pc + 4;
    const int res = interp_general_step(c, pc, w, &nx);
    g_interp.g_interp_sb_idle = 0;  // its step does not keep the idle state
    next = nx;
    return res ? res : kInterpFellToNext;
}

// The instruction word again from its record (which holds it once looked up): read where used,
// the word then needs no register across the handlers.
INTERP_INLINE uint32_t interp_record_word(const InterpDecoded* d) {
    return *static_cast<const volatile uint32_t*>(&d->word);
}

// A load's registers from its record (rs_of and rt_of for the load paths), so a RAM load reads no
// word.
struct InterpLoadRecord {
    const InterpDecoded* d;
};
INTERP_INLINE uint32_t rs_of(InterpLoadRecord r) { return r.d->rs; }
INTERP_INLINE uint32_t rt_of(InterpLoadRecord r) { return r.d->rt; }
INTERP_INLINE uint32_t load_named_of(InterpLoadRecord r) { return r.d->named; }

// SB, SH and SW: the step, the alignment a width needs, then the store. fast_page: pc lies in
// the fast fetch's page, which the run loop never takes in the kernel area.
// Q: the fast loop's idle store, which learns whether the quick RAM way took it
// (kInterpStoredQuick): that way calls nothing that reads or moves the load-use step, so an idle
// step stays idle.
constexpr int kInterpStoredQuick = -1;
template <uint32_t W, bool I, bool Q = false>
INTERP_INLINE int interp_decoded_store(CPUState* c, const InterpDecoded* d, uint32_t pc, PsxWriteFn write,
                                      PsxWriteFn standard, uint32_t value, bool fast_page) {
    interp_step_named<I>(c, d->named);
    const uint32_t a = c->gpr[d->rs] + d->imm;
    if (a & (W - 1)) {
        interp_raise_address_error(c, 5, pc, a);
        return 1;
    }
    store_begin(pc, a);
    if constexpr (Q) {
        if (__builtin_expect(write == standard, 1) && psx_store_ram_quick<W, false>(a, value)) return kInterpStoredQuick;
        write(a, value);
        return 0;
    }
    if (fast_page) interp_store<W, false>(write, standard, a, value);
    else interp_store<W>(write, standard, a, value);
    return 0;
}

// An idle load in the fast fetch's page, outside a delay slot: the instructions after it up to
// where its countdown ends (the first of the second to the (PSX_RAM_READ_CYCLES + 1)th that names
// the loaded register, else the last of them), with their number, or 0. Where they are all ALU
// kinds in the page and the cache's tag tests hit them, the fast loop runs them one after another
// with nothing between that reads the clock, the registers or the load-use record, so the steps'
// outcome over them is known at the load. The first names nothing of the load's register, so its
// result landing at the load is seen by none that would see it held back.
INTERP_INLINE uint32_t interp_load_use_span(const InterpDecoded* d, uint32_t pc) {
    const uint32_t bit = 1u << d->rt;
    const uint32_t off = pc & 0xFFCu;
    if (off > 0xFFCu - 8u || d[1].kind > IK_LAST_ALU || (d[1].named & bit)) return 0;
    // Unrolled: each record's fields at a constant offset, no count in a register.
    uint32_t j = 0;
    for (uint32_t k = 2; k <= PSX_RAM_READ_CYCLES + 1; ++k) {
        if (off + 4 * k > 0xFFCu || d[k].kind > IK_LAST_ALU) return 0;
        if ((d[k].named & bit) || k == PSX_RAM_READ_CYCLES + 1) {
            j = k;
            break;
        }
    }
    if (psx_icache_active() > 0) {
        // Unrolled, so each tag's address is the array's with a constant offset: a loop held the
        // array's address in a register, which the fast loop's own tag test then took on every
        // pass.
        for (uint32_t k = 1; k <= PSX_RAM_READ_CYCLES + 1; ++k) {
            if (k > j) break;
            uint32_t tag;
            std::memcpy(&tag, reinterpret_cast<const uint8_t*>(psx_icache_tags()) + off + 4 * k, 4);
            if (tag != pc + 4 * k) return 0;
        }
    }
    return j;
}
// Such a load from main RAM over such a span, whole: true where it ran. The idle state's RAM load
// then the loaded and counting steps of the span leave its result landed, the countdown ended
// (the record as after a hand-over of no load, waiting on the load's register) and the idle
// state; the span's instructions, run on the idle way, each count the cycle their steps would
// not, so the load's charge goes less one for each of them. Of those steps only the first's
// cycle is counted, unless the countdown of slot 0 (the loaded state's waited register) absorbs
// it. The caches are filled and the load-delay switch plain (the fast loop runs only then).
template <uint32_t K>
INTERP_INLINE bool interp_load_fused(CPUState* c, const InterpDecoded* d, uint32_t pc, uint32_t a) {
    if (!interp_is_ram(a) || !ram_read_modes_clear()) return false;
    const uint32_t j = interp_load_use_span(d, pc);
    if (j == 0) return false;
    const uint8_t* const ram = g_interp_cache.g_interp_ram;
    const uint32_t off = a & psx_ram_mask();  // (aligned for its width: the caller tested it)
    uint32_t v;
    if constexpr (K == IK_LB || K == IK_LBU) {
        v = ram[off];
        if (K == IK_LB) v = uint32_t(int32_t(int8_t(v)));
    } else if constexpr (K == IK_LH) {
        uint16_t h;
        std::memcpy(&h, ram + off, 2);
        v = d->kind == IK_LH ? uint32_t(int32_t(int16_t(h))) : h;
    } else {
        std::memcpy(&v, ram + off, 4);
    }
    const uint32_t t = d->rt;
    c->gpr[t] = v;
    c->delay_value = v;
    c->delay_aged = 0;
    uint8_t& r0 = c->load_ready[0];
    const uint32_t absorbed = r0 != 0 ? 1u : 0u;
    r0 = uint8_t(r0 - absorbed);
    g_interp.g_interp_pending_cycles += 1 + PSX_RAM_READ_CYCLES + 2 + 1 - absorbed - j;
    c->load_ready[t] = 0;
    c->load_ready[PSX_LOAD_REG_NONE] = uint8_t(PSX_RAM_READ_CYCLES);
    c->load_issue_cycles = PSX_RAM_READ_CYCLES;
    c->load_wait_reg = uint8_t(t);
    return true;
}

// LB, LBU, LH (LHU too, by its record's kind) and LW of kind K: the alignment a width needs, the
// load, then its result held back (load delay). filled: the loads' caches are known filled and
// the load-delay switch plain (the fast fetch's page). ahead: an idle load there outside a delay
// slot, which may run whole with the span after it (interp_load_fused).
template <bool I, uint32_t K>
INTERP_INLINE int interp_decoded_load(CPUState* c, const InterpDecoded* d, uint32_t pc, bool filled,
                                      bool ahead = false) {
    const uint32_t a = c->gpr[d->rs] + d->imm;
    if constexpr (K == IK_LB || K == IK_LBU) {
        if (I && ahead && interp_load_fused<K>(c, d, pc, a)) return 0;
    }
    if constexpr (K == IK_LB) {
        const int8_t v = int8_t(load_byte<I>(c, a, InterpLoadRecord{d}, filled));
        interp_load_delayed<I>(c, d->rt, uint32_t(int32_t(v)));
    } else if constexpr (K == IK_LBU) {
        interp_load_delayed<I>(c, d->rt, load_byte<I>(c, a, InterpLoadRecord{d}, filled) & 0xFF);
    } else if constexpr (K == IK_LH) {
        if (a & 1) { interp_raise_address_error(c, 4, pc, a); return 1; }
        if (I && ahead && interp_load_fused<K>(c, d, pc, a)) return 0;
        const uint32_t v = load_half<I>(c, a, InterpLoadRecord{d}, filled);
        interp_load_delayed<I>(c, d->rt, d->kind == IK_LH ? uint32_t(int32_t(int16_t(v))) : (v & 0xFFFF));
    } else {
        static_assert(K == IK_LW);
        if (a & 3) { interp_raise_address_error(c, 4, pc, a); return 1; }
        if (I && ahead && interp_load_fused<K>(c, d, pc, a)) return 0;
        interp_load_delayed<I>(c, d->rt, load_word<I>(c, a, InterpLoadRecord{d}, filled));
    }
    return 0;
}

// MULT, MULTU, DIV and DIVU (kind K) after their step: HI and LO, and the multiplier's busy time.
template <uint32_t K>
INTERP_INLINE void interp_decoded_muldiv(CPUState* c, const InterpDecoded* d) {
    const uint32_t* r = c->gpr;
    if constexpr (K == IK_MULT) {
        const int64_t p = int64_t(int32_t(r[d->rs])) * int64_t(int32_t(r[d->rt]));
        interp_muldiv_set(c, psx_mult_latency_s_inline(int32_t(r[d->rs])));
        c->lo = uint32_t(p);
        c->hi = uint32_t(uint64_t(p) >> 32);
    } else if constexpr (K == IK_MULTU) {
        const uint64_t p = uint64_t(r[d->rs]) * uint64_t(r[d->rt]);
        interp_muldiv_set(c, psx_mult_latency_u_inline(r[d->rs]));
        c->lo = uint32_t(p);
        c->hi = uint32_t(p >> 32);
    } else if constexpr (K == IK_DIV) {
        const int32_t n = int32_t(r[d->rs]), m = int32_t(r[d->rt]);
        if (m == 0) { c->lo = n < 0 ? 1u : 0xFFFFFFFFu; c->hi = uint32_t(n); }
        else if (uint32_t(n) == 0x80000000u && m == -1) { c->lo = 0x80000000u; c->hi = 0; }
        else { c->lo = uint32_t(n / m); c->hi = uint32_t(n % m); }
        interp_muldiv_set(c, 37);
    } else {
        static_assert(K == IK_DIVU);
        const uint32_t n = r[d->rs], m = r[d->rt];
        if (m == 0) { c->lo = 0xFFFFFFFFu; c->hi = n; }
        else { c->lo = n / m; c->hi = n % m; }
        interp_muldiv_set(c, 37);
    }
}

// The load delay ages: this instruction is the slot of a load just issued, or the one after.
// True while the load's result is still held back after that (its register non-zero: the
// callers take D only with one pending), so the cancel tests need no reload of it.
// D: kPendingNone, kPendingAny (a result pending, its age unknown) or kPendingFresh (the loaded
// state: the load was the instruction before, so its result is pending and has not aged).
enum : int { kPendingNone = 0, kPendingAny = 1, kPendingFresh = 2 };
// An aged load's result written (its register known non-zero, so r0 needs no clearing), in line.
INTERP_INLINE void interp_land_load(CPUState* c) {
    c->gpr[c->delay_reg & 31u] = c->delay_value;
    c->delay_reg = 0;
    c->delay_aged = 0;
}
template <int D>
INTERP_INLINE bool interp_age_load(CPUState* c) {
    if constexpr (D == kPendingFresh) {
        // Every way into the loaded state is a load to a register other than 0, whose result
        // it holds back unaged; every way on from it leaves that state or raises (which forgets it).
        assert(c->delay_reg != 0 && c->delay_aged == 0);
        c->delay_aged = 1;
    } else if constexpr (D) {
        if (c->delay_aged) {
            interp_land_load(c);
            return false;
        }
        c->delay_aged = 1;
    }
    return D != kPendingNone;
}
// A result written over a pending load's register cancels that load.
template <int D>
INTERP_INLINE void interp_cancel_load(CPUState* c, const InterpDecoded* d, bool pending) {
    if (D && pending && d->wr == c->delay_reg) {
        c->delay_reg = 0;
        c->delay_aged = 0;
    }
}
// MFHI and MFLO: the multiplier's timing reads the clock (unsettled while the load-use step is
// idle). not_in as for interp_step_named.
template <int D, bool I>
INTERP_INLINE int interp_decoded_move_from(CPUState* c, const InterpDecoded* d, bool pending, uint8_t not_in) {
    interp_cancel_load<D>(c, d, pending);
    interp_step_named<I>(c, d->named, not_in);
    interp_muldiv_stall(c);
    const uint32_t v = d->kind == IK_MFHI ? c->hi : c->lo;
    if (d->wr) c->gpr[d->wr] = v;
    return 0;
}
// JR outside a delay slot. In the fast fetch's page (fp) it returns its decision as a branch
// does; elsewhere its target may lie anywhere: always the full transfer. A tail of its own keeps
// the branches' tail free of a flag that lives across the slot.
template <bool I>
INTERP_INLINE int interp_decoded_jr(CPUState* c, const InterpDecoded* d, uint32_t pc, uint32_t& next,
                                    const InterpFastPage* fp) {
    interp_step_named<I>(c, d->named);
    const uint32_t target = c->gpr[d->rs];
    if (target & 3) {
        // The end of the run of marks, as the body's other call-outs write it (its slot's ways
        // write it for it otherwise).
        if (fp != nullptr) dirty_ram_interp_marks().to = pc;
        interp_raise_address_error(c, 4, pc, target);
        return 1;
    }
    if (fp) {
        next = target;
        return I ? kInterpBranchDecided : kInterpBranchDecidedBusy;
    }
    if (interp_decoded_slot_ram<I>(c, pc + 4, target, 1) != 1) c->pc = target;
    return 1;
}

// One decoded instruction after the fetch's bookkeeping (marks and the cache tag test), in one
// flat switch. S: in a delay slot, where the caller passes no control transfer and no general
// kind. D: a load's result is pending (c->delay_reg set); without one, neither the ageing nor
// the ALU cancel test has anything to do. The general kind is taken here only without one (its
// own step ages the pending load).
// fp: the fast fetch's page, or null; with one, the loads' caches are known filled and the
// load-delay switch plain (in a slot too).
// kind: the record's kind where the caller holds it (else -1: read here).
template <bool S, int D, bool I>
INTERP_INLINE int interp_decoded_body(CPUState* c, const InterpDecoded* d, uint32_t pc, uint32_t& next,
                                      const InterpFastPage* fp, int kind = -1) {
    uint32_t* r = c->gpr;
    const bool pending = interp_age_load<D>(c);
    // The state the load-use step cannot be in (see interp_step_named): with a load just aged,
    // the load was the instruction before, so never counting; with one just committed, never
    // loaded. An expression where used (a local for it cost more than it saved).
#define SB_NOT_IN \
    (D == kPendingFresh ? kInterpSbKnownLoaded : !D ? kInterpSbIdle : pending ? kInterpSbCounting : kInterpSbLoaded)
    // Operands are read in the cases that use them: read ahead of the switch, every kind paid
    // for all three.
    // An ALU result written over a pending load's register cancels that load.
#define ALU(expr)                                     \
    do {                                              \
        interp_cancel_load<D>(c, d, pending);         \
        interp_step_named<I>(c, d->named, SB_NOT_IN); \
        r[d->wr] = (expr);                            \
        return 0;                                     \
    } while (0)
    uint32_t target;
    bool taken = true;  // a byte, kept across the slot as set (an int was widened first)
    // In the fast fetch's page the fast loop leaves the end of the run of marks to the kinds that
    // can call out, store or end the run (where code may read it): all but the ALU kinds and the
    // moves to HI and LO. A branch's slot writes it for the branch where the slot's own way may
    // read it, and a quiet slot leaves it to the transfer after it (interp_fast_slot).
#define MARK_RUN()                                                   \
    do {                                                             \
        if (fp != nullptr) dirty_ram_interp_marks().to = pc; \
    } while (0)
    // Records hold only kinds below IK_COUNT or IK_UNDECODED, the last byte value: as a label it
    // makes the jump table span the whole byte, so the switch needs no range test.
    // An age just made is undone where the instruction is not run here (a result just landed is
    // as the instruction's own step would have left it).
#define UNDO_AGE()                                 \
    do {                                           \
        if constexpr (D == kPendingFresh) c->delay_aged = 0; \
        if constexpr (D == kPendingAny) {          \
            if (pending) c->delay_aged = 0;        \
        }                                          \
    } while (0)
    switch (kind >= 0 ? uint8_t(kind) : uint8_t(d->kind)) {
    case IK_UNDECODED:
        // Only fast pages' records are ever undecoded (fp is set), and their slots are decoded
        // before they run.
        if constexpr (S) {
            return 1;
        } else {
            UNDO_AGE();
            return interp_undecoded_run_local(c, pc, next, fp);
        }
    case IK_GENERAL:
        // Never reached in a slot (its callers take the general kind first); a body rather than
        // unreachable keeps the table over the whole byte there too. Its step ages a pending
        // load itself.
        if constexpr (S) return 1;
        UNDO_AGE();
        MARK_RUN();
        return interp_general_step_local(c, pc, interp_record_word(d), next);
#undef UNDO_AGE
    case IK_NOP: interp_step_named<I>(c, d->named, SB_NOT_IN); return 0;
    case IK_SLL: ALU(r[d->rt] << d->imm);
    case IK_SRL: ALU(r[d->rt] >> d->imm);
    case IK_SRA: ALU(uint32_t(int32_t(r[d->rt]) >> d->imm));
    case IK_SLLV: ALU(r[d->rt] << (r[d->rs] & 31));
    case IK_SRLV: ALU(r[d->rt] >> (r[d->rs] & 31));
    case IK_SRAV: ALU(uint32_t(int32_t(r[d->rt]) >> (r[d->rs] & 31)));
    case IK_ADDU: ALU(r[d->rs] + r[d->rt]);
    case IK_SUBU: ALU(r[d->rs] - r[d->rt]);
    case IK_AND: ALU(r[d->rs] & r[d->rt]);
    case IK_OR: ALU(r[d->rs] | r[d->rt]);
    case IK_XOR: ALU(r[d->rs] ^ r[d->rt]);
    case IK_NOR: ALU(~(r[d->rs] | r[d->rt]));
    case IK_SLT: ALU(uint32_t(int32_t(r[d->rs]) < int32_t(r[d->rt])));
    case IK_SLTU: ALU(uint32_t(r[d->rs] < r[d->rt]));
    case IK_ADDIU: ALU(r[d->rs] + d->imm);
    case IK_SLTI: ALU(uint32_t(int32_t(r[d->rs]) < int32_t(d->imm)));
    case IK_SLTIU: ALU(uint32_t(r[d->rs] < d->imm));
    case IK_ANDI: ALU(r[d->rs] & d->imm);
    case IK_ORI: ALU(r[d->rs] | d->imm);
    case IK_XORI: ALU(r[d->rs] ^ d->imm);
    case IK_LUI: ALU(d->imm);
#undef ALU
    case IK_LB: MARK_RUN(); return interp_decoded_load<I, IK_LB>(c, d, pc, fp != nullptr, !S && fp != nullptr && kind >= 0);
    case IK_LBU: MARK_RUN(); return interp_decoded_load<I, IK_LBU>(c, d, pc, fp != nullptr, !S && fp != nullptr && kind >= 0);
    case IK_LH: case IK_LHU: MARK_RUN(); return interp_decoded_load<I, IK_LH>(c, d, pc, fp != nullptr, !S && fp != nullptr && kind >= 0);
    case IK_LW: MARK_RUN(); return interp_decoded_load<I, IK_LW>(c, d, pc, fp != nullptr, !S && fp != nullptr && kind >= 0);
    case IK_SB: MARK_RUN(); return interp_decoded_store<1, I>(c, d, pc, c->write_byte, psx_write_byte, r[d->rt], fp != nullptr);
    case IK_SH: MARK_RUN(); return interp_decoded_store<2, I>(c, d, pc, c->write_half, psx_write_half, r[d->rt], fp != nullptr);
    case IK_SW: MARK_RUN(); return interp_decoded_store<4, I>(c, d, pc, c->write_word, psx_write_word, r[d->rt], fp != nullptr);
    // The multiplier's timing reads the clock (unsettled while the load-use step is idle).
    case IK_MFHI: case IK_MFLO: MARK_RUN(); return interp_decoded_move_from<D, I>(c, d, pending, SB_NOT_IN);
    case IK_MTHI: interp_step_named<I>(c, d->named); c->hi = r[d->rs]; return 0;
    case IK_MTLO: interp_step_named<I>(c, d->named); c->lo = r[d->rs]; return 0;
    case IK_MULT: MARK_RUN(); interp_step_named<I>(c, d->named); interp_decoded_muldiv<IK_MULT>(c, d); return 0;
    case IK_MULTU: MARK_RUN(); interp_step_named<I>(c, d->named); interp_decoded_muldiv<IK_MULTU>(c, d); return 0;
    case IK_DIV: MARK_RUN(); interp_step_named<I>(c, d->named); interp_decoded_muldiv<IK_DIV>(c, d); return 0;
    case IK_DIVU: MARK_RUN(); interp_step_named<I>(c, d->named); interp_decoded_muldiv<IK_DIVU>(c, d); return 0;
    // In the fast fetch's page each kind returns its next PC itself: through the flag the kinds
    // share below, one kind's decision took a set, a jump and a test more.
#define BRANCH(kind)                                                     \
    do {                                                                 \
        interp_step_named<I>(c, d->named);                               \
        taken = interp_branch_decide(c, d, kind, pc, target);            \
        if constexpr (!S) {                                              \
            if (fp) {                                                    \
                next = taken ? target : pc + 8;                          \
                return I ? kInterpBranchDecided : kInterpBranchDecidedBusy; \
            }                                                            \
        }                                                                \
    } while (0)
    case IK_BEQ: BRANCH(IK_BEQ); break;
    case IK_BNE: BRANCH(IK_BNE); break;
    case IK_BLEZ: BRANCH(IK_BLEZ); break;
    case IK_BGTZ: BRANCH(IK_BGTZ); break;
    case IK_BLTZ: BRANCH(IK_BLTZ); break;
    case IK_BGEZ: BRANCH(IK_BGEZ); break;
    case IK_J: BRANCH(IK_J); break;
#undef BRANCH
    case IK_JR:
        if constexpr (S) __builtin_unreachable();
        else return interp_decoded_jr<I>(c, d, pc, next, fp);
    default: __builtin_unreachable();
    }
#undef MARK_RUN
#undef SB_NOT_IN
    if constexpr (S) {
        __builtin_unreachable();
    } else {
        if (interp_decoded_slot_ram<I>(c, pc + 4, target, taken) != 1) c->pc = taken ? target : pc + 8;
        return 1;
    }
}

// The delay slot: an instruction that cannot raise or transfer control (the general slot's
// quiet case) runs from its record (0); anything else takes the general slot (1 when it raised
// or ended the run, else 2). The fast fetch's page's own quiet slot returns kInterpSlotUncounted
// and leaves its count and the end of its run of marks to the caller.
// A record's load or store (kinds IK_LB to IK_SW) whose address is main RAM and aligned for its
// width (slot_ram_access_cannot_raise from the record, so the slot's word need not be read).
INTERP_INLINE bool record_ram_access_cannot_raise(const CPUState* c, const InterpDecoded* d, uint32_t kind) {
    const uint32_t a = c->gpr[d->rs] + d->imm;
    const uint32_t align = kind == IK_LW || kind == IK_SW ? 3u : kind == IK_LH || kind == IK_LHU || kind == IK_SH ? 1u : 0u;
    return (a & align) == 0 && interp_is_ram(a);
}
INTERP_INLINE bool interp_slot_is_quiet(const CPUState* c, const InterpDecoded* d) {
    const uint32_t kind = d->kind;
    return kind <= IK_LAST_ALU || interp_kind_is_muldiv(kind) ||
           (kind <= IK_SW && record_ram_access_cannot_raise(c, d, kind));
}
// fp: the fast fetch's page, whose caller writes the end of the run of marks after the slot: it
// is written here first where it may be read (a refill, the busy step, the kinds MARK_RUN names).
// I: the branch's step was idle, which its handler leaves so: the slot's is idle too unless the
// refill ended that. C: the instruction cache may be on (off, no tag test can refill).
// kind as for interp_decoded_body.
template <bool I, bool C = true>
INTERP_INLINE void interp_slot_body(CPUState* c, const InterpDecoded* d, uint32_t slot_pc,
                                   const InterpFastPage* fp, int kind = -1) {
    const bool refilled =
        !C ? false
        : fp ? interp_icache_tag_test(c, slot_pc, false, [](uint32_t at) { dirty_ram_interp_marks().to = at; })
             : interp_icache_tag_test(c, slot_pc, false);
    if (__builtin_expect(I ? !refilled : g_interp.g_interp_sb_idle == kInterpSbIdle, 1)) {
        uint32_t next;
        interp_decoded_body<true, false, true>(c, d, slot_pc, next, fp, kind);
    } else {
        if (fp) dirty_ram_interp_marks().to = slot_pc;
        interp_slot_busy(c, d, slot_pc);  // about one quiet slot in fourteen
    }
    if (!fp) ++g_interp_counts.g_dirty_ram_insns_run;  // else its caller counts it
}
// The slot fetched from main RAM (or any slot the general slot takes).
template <bool I>
INTERP_INLINE int interp_decoded_slot_ram(CPUState* c, uint32_t slot_pc, uint32_t target, int taken) {
    if (__builtin_expect(interp_is_ram(slot_pc), 1)) {
        uint32_t w;
        __builtin_memcpy(&w, interp_ram() + ((slot_pc & 0x1FFFFFFCu) & psx_ram_mask()), 4);
        const InterpDecoded* d = interp_decoded(slot_pc, w);
        if (interp_slot_is_quiet(c, d)) {
            // A slot right after the run of marks pending in its page only extends that run.
            if (dirty_ram_interp_marks().to == slot_pc - 4u && dirty_ram_interp_marks().page == ((slot_pc & 0x1FFFFFFFu) >> 12))
                dirty_ram_interp_marks().to = slot_pc;
            else
                interp_mark_executed(slot_pc);
            interp_slot_body<I>(c, d, slot_pc, nullptr);
            return 0;
        }
    }
    return interp_general_slot(c, slot_pc, target, taken);
}
// The slot of the branch or jump at pc in the fast fetch's page, decided (kInterpBranchDecided;
// I: its step began idle): kInterpSlotUncounted where its quiet slot ran from its record, else
// as interp_decoded_slot_ram. The rare ways take the decision from the branch's record again
// (the slot has not run, so the registers it read stand): only the next PC, the caller's, then
// lives across the slot. C as for interp_slot_body.
// branch: the branch's record (the slot's is the next one in the page).
template <bool I, bool C>
INTERP_INLINE int interp_fast_slot(CPUState* c, uint32_t pc, const InterpFastPage fp, InterpDecoded* branch) {
    // Opaque, so that the caller's pc + 4 after the slot is found again from pc rather than
    // held in a register across it.
    uint32_t slot_pc = pc + 4;
    __asm__("" : "+r"(slot_pc));
    const size_t off = slot_pc & 0xFFCu;
    // The slot is in the page: a branch in its last word is never decoded as one there.
    assert(off != 0);
    // In the fast fetch's page, right after its branch: the branch ended the run of marks.
    InterpDecoded* const d = branch + 1;
    if constexpr (!C) {
        // An ALU kind (the common slot) is quiet and decoded: its kind goes on to the slot's jump
        // table as read. (With the cache on, the tag test ahead of the slot kept it in a register
        // across the refill: there one compare shares the table's range test.)
        const uint32_t kind = d->kind;
        if (__builtin_expect(kind <= IK_LAST_ALU, 1)) {
            interp_slot_body<I, C>(c, d, slot_pc, &fp, int(kind));
            return kInterpSlotUncounted;
        }
    }
    // Any other kind (with the cache on, every kind), an undecoded record's among them, is
    // tested here.
    if (__builtin_expect(d->kind > IK_LAST_ALU, 0)) {
        if (__builtin_expect(d->kind == IK_UNDECODED, 0)) {
            uint32_t w;
            __builtin_memcpy(&w, fp.host + off, 4);
            interp_decode_page_record(w, d, off);
        }
        if (__builtin_expect(!interp_slot_is_quiet(c, d), 0)) {
            dirty_ram_interp_marks().to = pc;
            return interp_fast_slot_general(c, fp.records, pc);
        }
    }
    interp_slot_body<I, C>(c, d, slot_pc, &fp);
    return kInterpSlotUncounted;  // the caller ends the run of marks at the slot
}

// The same for a load-use step found not idle (the fast loop without the cache dispatches the
// idle one itself).
INTERP_INLINE int interp_decoded_run_busy(CPUState* c, const InterpDecoded* d, uint32_t pc, uint32_t& next,
                                          const InterpFastPage* fp) {
    if (__builtin_expect(*static_cast<volatile const uint8_t*>(&g_interp.g_interp_sb_idle) == kInterpSbLoaded, 1)) return interp_decoded_body<false, kPendingFresh, false>(c, d, pc, next, fp);
    if (__builtin_expect(c->delay_reg != 0, 0)) return interp_decoded_body<false, kPendingAny, false>(c, d, pc, next, fp);
    return interp_decoded_body<false, kPendingNone, false>(c, d, pc, next, fp);
}

// One instruction of the hook-free run loop from its record (the caller did the marks and the
// cache tag test).
INTERP_INLINE int interp_decoded_run(CPUState* c, const InterpDecoded* d, uint32_t pc, uint32_t w, uint32_t& next,
                                     const InterpFastPage* fp) {
    (void)w;  // the general kind reads its record's word
    // Idle implies no load result pending; loaded, one just issued and not aged (the
    // instruction right after a load, about one in five: one test more than idle).
    // Each test reads the state afresh: held in a register, the idle test took a load more.
    if (__builtin_expect(g_interp.g_interp_sb_idle == kInterpSbIdle, 1)) return interp_decoded_body<false, kPendingNone, true>(c, d, pc, next, fp);
    return interp_decoded_run_busy(c, d, pc, next, fp);
}
INTERP_INLINE int interp_decoded_step(CPUState* c, uint32_t pc, uint32_t w, uint32_t& next) {
    next = pc + 4;
    const int res = interp_decoded_run(c, interp_decoded(pc, w), pc, w, next, nullptr);
    return res == kInterpFellToNext ? 0 : res;
}

}  // namespace

#endif
