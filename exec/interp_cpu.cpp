// The R3000A instruction executor: one fetched instruction at a time on CPUState, with the load
// delay slot, branch delay slots, HI/LO, COP0 exception state and the nested-call protocol for
// calls that leave interpreted code. The dispatcher (interp_run_loop.cpp), the precise runner
// and span runs drive it on the emulation thread; it never fetches the word at pc itself.
#include "exec/interp_exec_inline.h"
#include "exec/irq_delivery_internal.h"
#include "exec/scheduler_internal.h"


void interp_cpu_reset(void) {
    g_interp.cop0_slot = {};
    g_interp_counts.g_unsupported_seen = 0;
    g_interp_counts.g_unsupported_pc = g_interp_counts.g_unsupported_insn = 0;
    g_interp_counts.g_unsupported_reason = "";
    g_interp.g_interp_pending_cycles = 0;
    interp_sb_forget();
    dirty_ram_settle_reset();
    g_interp.g_interp_slot_exception = 0;
}

// Register roles: bit 0 rs, bit 1 rt, bit 2 rd, bit 3 r31 (the load-timing register set).
const uint8_t op_roles[64] = {
    0, 1, 0, 8, 3, 3, 1, 1, 3, 3, 3, 3, 3, 3, 3, 2,  // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    1, 1, 1, 1, 1, 1, 1, 0, 3, 3, 3, 3, 0, 0, 3, 0,  // 0x20
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x30
};
const uint8_t special_roles[64] = {
    6, 0, 6, 6, 7, 0, 7, 7, 5, 5, 0, 0, 0, 0, 0, 0,  // 0x00
    4, 1, 4, 1, 0, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0,  // 0x10
    7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 7, 7, 0, 0, 0, 0,  // 0x20
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x30
};

void interp_raise_address_error(CPUState* c, uint32_t code, uint32_t pc, uint32_t addr) {
    interp_raise_exception(c, code, pc, addr, 1);
}

void interp_raise_cop_unusable(CPUState* c, uint32_t pc, uint32_t unit) {
    interp_raise_exception(c, 11, pc, 0, 0);
    c->cop0[PSX_COP0_CAUSE] = (c->cop0[PSX_COP0_CAUSE] & ~0x30000000u) | (unit & 3u) << 28;
}

bool interp_cop_absent(CPUState* c, uint32_t pc, uint32_t op) {
    const uint32_t unit = op & 3u, sr = c->cop0[PSX_COP0_SR];
    const bool usable = ((sr >> (28 + unit)) & 1u) || (unit == 0 && !(sr & 2u));
    if (!usable) interp_raise_cop_unusable(c, pc, unit);
    return !usable;
}

// A call out of interpreted code (JAL, or JALR with rd 31) after its delay slot has run.
int interp_nested_call(CPUState* c, uint32_t pc, uint32_t target, uint32_t* next, int is_jalr) {
    uint32_t ret = pc + 8;
    uint32_t sp = c->gpr[29];
    int ran = 0;
    interp_settle_cycles();
    if (g_interp_hook_settings.g_psx_func_override_hook) {
        c->pc = 0;
        ran = g_interp_hook_settings.g_psx_func_override_hook(c, target & 0x1FFFFFFFu);
    }
    if (!ran) {
        c->pc = 0;
        ran = overlay_loader_call_native(c, target);
    }
    if (!ran) {
        int local;
        if (!is_jalr) {
            uint32_t off = interp_ram_offset(target);
            local = interp_is_ram(target) && off >= 0x10000u && dirty_ram_is_dirty(target);
            if (local) {
                uint32_t tw = interp_fetch(c, target);
                local = dirty_ram_word_looks_decodable(tw);
            }
        } else {
            local = is_local_dirty_target(target);
        }
        if (local) {
            c->pc = target;
            if (is_jalr) interp_callret_end(c, pc, 14);
            return 1;
        }
        int r = dispatch_nonlocal_call(c, target, ret, next);
        if (is_jalr) interp_callret_end(c, pc, r ? 12 : 13 + (target & 3));
        return r;
    }
    if (g_scheduler.g_psx_call_bail || c->pc != 0) return 1;
    if (c->gpr[29] != sp || c->gpr[31] != ret) {
        if (is_jalr) return psx_call_contract(c, ret, sp) ? 1 : (c->pc = ret, *next = ret, 0);
        g_scheduler.g_psx_call_bail = 1;
        ++g_scheduler_counts.g_psx_bail_first;
        psx_bail_record(ret, sp, c->gpr[31], c->gpr[29]);
        c->pc = c->gpr[31];
        return 1;
    }
    c->pc = ret;
    if (dirty_ram_pump_boundary(c, ret, 5)) return 1;
    c->pc = 0;
    *next = ret;
    return 0;
}


// The hook sees the PC of the instruction it looks at. One that moves it sends the guest there
// (the instruction is not run); inside a delay slot the branch already chose where to go, so a
// move there is undone and counted.
int interp_mod_instruction(CPUState* c, uint32_t pc, uint32_t w, int in_slot) {
    c->pc = pc;
    g_interp_hook_settings.g_interp_hooks.mod_instruction(c, pc, w);
    if (c->pc == pc) return 0;
    if (!in_slot) {
        interp_settle_cycles();
        return 1;
    }
    ++g_interp_counts.g_mod_slot_redirects_undone;
    c->pc = pc;
    return 0;
}

int interp_faithful_boundary(CPUState* c, uint32_t pc, uint32_t w, int in_slot, uint32_t target, int taken) {
    dirty_ram_checkpoint_enter(pc, in_slot, target, taken);
    g_interp.g_interp_boundary_in_progress = 1;
    interp_settle_cycles();
    psx_cpu_step_boundary_fn(c, pc);
    dirty_ram_checkpoint_leave();
    g_interp.g_interp_boundary_in_progress = 0;
    if ((w >> 26) == 0x12) {
        sd_watch(in_slot ? "exec_ctx_slot" : "exec_ctx", c, pc, -1);
        return 0;
    }
    int deliverable = precise_irq_deliverable(c);
    sd_watch(in_slot ? "exec_ctx_slot" : "exec_ctx", c, pc, deliverable);
    if (!deliverable) return 0;
    uint64_t before = g_irq_delivery_counts.g_irq_deliver_count;
    if (in_slot) {
        psx_check_interrupts_delay_slot(c, pc, target, taken, w);
    } else {
        c->pc = pc;
        uint32_t saved = g_interp.g_dirty_safe_resume_pc;
        g_interp.g_dirty_safe_resume_pc = pc;
        psx_check_interrupts(c);
        g_interp.g_dirty_safe_resume_pc = saved;
        if (c->pc == 0) c->pc = pc;
    }
    if (g_irq_delivery_counts.g_irq_deliver_count != before) {
        ++g_interp_counts.g_slice_irq_taken;
        if (!g_interp.g_precise_mode) ++g_interp_counts.g_sd_nd_taken;
        return 1;
    }
    if (!g_interp.g_precise_mode && g_interp_counts.g_sd_nd_declined_by_check++ == 0) g_interp_counts.g_sd_nd_first_declined_pc = pc;
    return 0;
}


void interp_unsupported(uint32_t pc, uint32_t word, const char* reason) {
    g_interp_counts.g_unsupported_seen = 1;
    g_interp_counts.g_unsupported_pc = pc;
    g_interp_counts.g_unsupported_insn = word;
    g_interp_counts.g_unsupported_reason = reason;
    ++g_interp_counts.g_dirty_ram_aborts;
}

void interp_raise_exception(CPUState* c, uint32_t code, uint32_t pc, uint32_t badvaddr, int set_badvaddr) {
    interp_settle_cycles();
    cpu_commit_load_delay(c);
    if (set_badvaddr) c->cop0[8] = badvaddr;
    uint32_t sr = c->cop0[PSX_COP0_SR];
    c->cop0[PSX_COP0_SR] = cpu_sr_push(sr);
    uint32_t cause = (c->cop0[PSX_COP0_CAUSE] & 0x7FFFFF83u) | ((code & 31) << 2);
    if (g_interp.cop0_slot.active && g_interp.cop0_slot.slot_pc == pc) {
        // Raised by a branch delay slot: the guest sees the branch as the faulting instruction
        // and re-executes it on return, so the branch must not complete here.
        c->cop0[PSX_COP0_EPC] = pc - 4;
        cause = (cause & ~0x40000000u) | 0x80000000u | (g_interp.cop0_slot.taken ? 0x40000000u : 0);
        g_interp.g_interp_slot_exception = 1;
    } else {
        c->cop0[PSX_COP0_EPC] = pc;
    }
    c->cop0[PSX_COP0_CAUSE] = cause;
    c->pc = (sr & 0x400000u) ? PSX_EXCEPTION_VECTOR_BEV : PSX_EXCEPTION_VECTOR;
}

int exec_one_fetched_inner(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next_pc, uint32_t unpatched) {
    interp_sb_forget();
    return interp_inner<true>(cpu, pc, word, next_pc, unpatched);
}

int exec_one_fetched_context(CPUState* c, uint32_t pc, uint32_t w, uint32_t* next, int in_slot,
                             uint32_t target, int taken) {
    interp_sb_forget();
    return interp_context<true>(c, pc, w, next, in_slot, target, taken);
}

int exec_delay_slot(CPUState* c, uint32_t slot_pc, uint32_t target, int taken) {
    interp_sb_forget();
    return interp_hooks_live() ? interp_delay_slot<true>(c, slot_pc, target, taken)
                               : interp_delay_slot<false>(c, slot_pc, target, taken);
}

int dirty_ram_word_looks_decodable(uint32_t w) {
    if (w == 0xFFFFFFFFu || w == 0xFFFFFFFDu) return 0;
    uint32_t op = w >> 26;
    if (op == 0) {
        uint32_t f = w & 63;
        return f == 0x00 || f == 0x02 || f == 0x03 || f == 0x04 || f == 0x06 || f == 0x07 ||
               f == 0x08 || f == 0x09 || f == 0x0C || f == 0x0D || (f >= 0x10 && f <= 0x13) ||
               (f >= 0x18 && f <= 0x1B) || (f >= 0x20 && f <= 0x27) || f == 0x2A || f == 0x2B;
    }
    if (op == 1) {
        uint32_t t = rt_of(w);
        return t == 0 || t == 1 || t == 16 || t == 17;
    }
    return (op >= 0x02 && op <= 0x10) || op == 0x12 || (op >= 0x20 && op <= 0x26) ||
           (op >= 0x28 && op <= 0x2B) || op == 0x2E || op == 0x30 || op == 0x32 || op == 0x38 ||
           op == 0x3A;
}

// Reports one executed instruction to the precision-shadow hooks (a and b: rs and rt before it ran).
// Only called while some PGXP slot is set; the others are skipped one by one.
void interp_pgxp_report(CPUState* c, uint32_t w, uint32_t a, uint32_t b) {
    const InterpHooks& h = g_interp_hook_settings.g_interp_hooks;
    const uint32_t op = w >> 26, t = (w >> 16) & 31, d = (w >> 11) & 31;
    const uint32_t addr = a + uint32_t(int32_t(int16_t(w & 0xFFFF)));
    if (op == 0) {
        uint32_t f = w & 63;
        if (f >= 0x18 && f <= 0x1B) {
            if (h.pgxp_muldiv) h.pgxp_muldiv(c, w, c->hi, c->lo, a, b);
        } else if (f <= 0x07 || (f >= 0x10 && f <= 0x13) || (f >= 0x20 && f <= 0x2B)) {
            if (h.pgxp_alu) h.pgxp_alu(c, w, c->gpr[d], a, b);
        }
    } else if (op >= 0x08 && op <= 0x0F) {
        if (h.pgxp_alu) h.pgxp_alu(c, w, c->gpr[t], a, b);
    } else if (op >= 0x20 && op <= 0x26) {
        if (h.pgxp_load) h.pgxp_load(c, w, addr, c->gpr[t]);
    } else if (op >= 0x28 && op <= 0x2E) {
        if (h.pgxp_store) h.pgxp_store(c, w, addr, b);
    } else if (op == 0x12 && !(w & (1u << 25))) {
        if (h.pgxp_cop2) h.pgxp_cop2(c, w, ((w >> 21) & 31) <= 2 ? c->gpr[t] : b, 0);
    } else if (op == 0x32 || op == 0x3A) {
        if (h.pgxp_cop2) h.pgxp_cop2(c, w, c->gte_data[t], addr);
    }
}
