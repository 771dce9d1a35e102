/* The hook-free run loop's instruction step on pre-decoded records: one handler per instruction
 * kind, the load delay, the load-use scoreboard and the delay slot in the handlers that need
 * them. Each handler does exactly what the general decoder (interp_exec_inline.h) does for its
 * instruction without hooks; any other instruction goes to the general decoder. Private to
 * exec/. */
#ifndef PSX_EXEC_INTERP_THREADED_H
#define PSX_EXEC_INTERP_THREADED_H

#include "exec/interp_decode.h"
#include "exec/interp_exec_inline.h"

namespace {

// The load-use step with the record's register set (interp_step without the role lookup).
INTERP_INLINE void interp_step_named(CPUState* c, uint32_t named) {
    interp_step_cycle<false>(c);
    if (__builtin_expect(g_interp_sb_mask != 0, 0)) {
        if (__builtin_expect(g_interp_sb_mask & 1u, 0)) interp_sb_rescan(c);
        interp_step_clear(c, named);
    }
    interp_handover(c);
}

// The held-back result of a load becomes the pending load (after a pending load to another
// register is written; one to the same register is dropped).
INTERP_INLINE void interp_load_delayed(CPUState* c, uint32_t t, uint32_t value) {
    const uint32_t dr = c->delay_reg;
    if (dr && dr != t) c->gpr[dr] = c->delay_value;
    c->delay_reg = uint8_t(t);
    c->delay_value = value;
    c->delay_aged = 0;
}

INTERP_INLINE int interp_decoded_slot(CPUState* c, uint32_t slot_pc, uint32_t target, int taken);

// One instruction of a decoded kind other than IK_GENERAL, after the fetch's bookkeeping (marks
// and the cache tag test). S: in a delay slot, where the caller passes no control transfer.
template <bool S>
INTERP_INLINE int interp_decoded_body(CPUState* c, const InterpDecoded* d, uint32_t pc, uint32_t w, uint32_t* next) {
    uint32_t* r = c->gpr;
    const uint32_t kind = d->kind;
    // The load delay ages: this instruction is the slot of a load just issued, or the one after.
    if (c->delay_reg) {
        if (c->delay_aged) cpu_commit_load_delay(c);
        else c->delay_aged = 1;
    }
    *next = pc + 4;
    if (kind <= IK_LAST_ALU) {
        // An ALU result written over a pending load's register cancels that load.
        if (c->delay_reg && d->wr == c->delay_reg) {
            c->delay_reg = 0;
            c->delay_aged = 0;
        }
        interp_step_named(c, d->named);
        const uint32_t a = r[d->rs], b = r[d->rt], i = d->imm;
        uint32_t v;
        switch (kind) {
        case IK_NOP: return 0;
        case IK_SLL: v = b << i; break;
        case IK_SRL: v = b >> i; break;
        case IK_SRA: v = uint32_t(int32_t(b) >> i); break;
        case IK_SLLV: v = b << (a & 31); break;
        case IK_SRLV: v = b >> (a & 31); break;
        case IK_SRAV: v = uint32_t(int32_t(b) >> (a & 31)); break;
        case IK_ADDU: v = a + b; break;
        case IK_SUBU: v = a - b; break;
        case IK_AND: v = a & b; break;
        case IK_OR: v = a | b; break;
        case IK_XOR: v = a ^ b; break;
        case IK_NOR: v = ~(a | b); break;
        case IK_SLT: v = int32_t(a) < int32_t(b); break;
        case IK_SLTU: v = a < b; break;
        case IK_ADDIU: v = a + i; break;
        case IK_SLTI: v = int32_t(a) < int32_t(i); break;
        case IK_SLTIU: v = a < i; break;
        case IK_ANDI: v = a & i; break;
        case IK_ORI: v = a | i; break;
        case IK_XORI: v = a ^ i; break;
        default: v = i; break;  // IK_LUI
        }
        r[d->wr] = v;
        return 0;
    }
    const uint32_t s = d->rs, t = d->rt;
    const uint32_t a = r[s] + d->imm;
    switch (kind) {
    case IK_LB: case IK_LBU: {
        uint32_t v;
        if (fast_read_ok(a) && !g_ram_read_watch_active) {
            fast_load_timing(c, w);
            v = interp_ram()[(a & 0x1FFFFFFFu) & g_psx_ram_mask];
        } else {
            interp_settle_cycles();
            v = psx_cyc_load_byte(c, a, t, s ? 1u << s : 0);
        }
        interp_load_delayed(c, t, kind == IK_LB ? uint32_t(int32_t(int8_t(v))) : (v & 0xFF));
        return 0;
    }
    case IK_LH: case IK_LHU: {
        if (a & 1) { interp_raise_address_error(c, 4, pc, a); return 1; }
        uint32_t v;
        if (fast_read_ok(a)) { fast_load_timing(c, w); v = ram_half(a); }
        else { interp_settle_cycles(); v = psx_cyc_load_half_slow(c, a, t, s ? 1u << s : 0); }
        interp_load_delayed(c, t, kind == IK_LH ? uint32_t(int32_t(int16_t(v))) : (v & 0xFFFF));
        return 0;
    }
    case IK_LW: {
        if (a & 3) { interp_raise_address_error(c, 4, pc, a); return 1; }
        interp_load_delayed(c, t, load_word(c, a, w));
        return 0;
    }
    default: break;
    }
    interp_step_named(c, d->named);
    switch (kind) {
    case IK_SB:
        store_begin(pc, a);
        interp_store<1>(c->write_byte, psx_write_byte, a, r[t] & 0xFF);
        return 0;
    case IK_SH:
        if (a & 1) { interp_raise_address_error(c, 5, pc, a); return 1; }
        store_begin(pc, a);
        interp_store<2>(c->write_half, psx_write_half, a, r[t] & 0xFFFF);
        return 0;
    case IK_SW:
        if (a & 3) { interp_raise_address_error(c, 5, pc, a); return 1; }
        store_begin(pc, a);
        interp_store<4>(c->write_word, psx_write_word, a, r[t]);
        return 0;
    default: break;
    }
    if constexpr (S) {
        __builtin_unreachable();
    } else {
        uint32_t target;
        int taken = 1;
        const uint32_t v = r[s];
        switch (kind) {
        case IK_BEQ: taken = v == r[t]; target = pc + 4 + d->imm; break;
        case IK_BNE: taken = v != r[t]; target = pc + 4 + d->imm; break;
        case IK_BLEZ: taken = int32_t(v) <= 0; target = pc + 4 + d->imm; break;
        case IK_BGTZ: taken = int32_t(v) > 0; target = pc + 4 + d->imm; break;
        case IK_BLTZ: taken = int32_t(v) < 0; target = pc + 4 + d->imm; break;
        case IK_BGEZ: taken = int32_t(v) >= 0; target = pc + 4 + d->imm; break;
        case IK_J: target = ((pc + 4) & 0xF0000000u) | d->imm; break;
        default:  // IK_JR
            target = v;
            if (target & 3) { interp_raise_address_error(c, 4, pc, target); return 1; }
            break;
        }
        if (int sr = interp_decoded_slot(c, pc + 4, target, taken)) return sr;
        c->pc = taken ? target : pc + 8;
        return 1;
    }
}

// The delay slot: an instruction that cannot raise or transfer control (the general slot's
// quiet case) runs from its record; anything else takes the general slot.
INTERP_INLINE int interp_decoded_slot(CPUState* c, uint32_t slot_pc, uint32_t target, int taken) {
    if (__builtin_expect(interp_is_ram(slot_pc), 1)) {
        uint32_t w;
        __builtin_memcpy(&w, interp_ram() + ((slot_pc & 0x1FFFFFFCu) & g_psx_ram_mask), 4);
        const InterpDecoded* d = interp_decoded(slot_pc, w);
        const uint32_t kind = d->kind;
        if (kind <= IK_LAST_ALU || (kind <= IK_SW && slot_ram_access_cannot_raise(c, w, w >> 26))) {
            uint32_t next;
            interp_mark_executed(slot_pc);
            interp_icache_tag_test(c, slot_pc, false);
            interp_decoded_body<true>(c, d, slot_pc, w, &next);
            ++g_dirty_ram_insns_run;
            return 0;
        }
    }
    return interp_delay_slot<false>(c, slot_pc, target, taken);
}

// One instruction of the hook-free run loop (the caller did the marks and the cache tag test).
INTERP_INLINE int interp_decoded_step(CPUState* c, uint32_t pc, uint32_t w, uint32_t* next) {
    const InterpDecoded* d = interp_decoded(pc, w);
    if (__builtin_expect(d->kind == IK_GENERAL, 0)) return interp_context<false, true>(c, pc, w, next, 0, 0, 0);
    return interp_decoded_body<false>(c, d, pc, w, next);
}

}  // namespace

#endif
