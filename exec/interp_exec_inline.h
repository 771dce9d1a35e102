/* The interpreter's decode-and-execute core as inline code, shared by the single-instruction
 * entry points (interp_cpu.cpp) and the dispatcher's run loop (interp_run_loop.cpp) so the hot
 * loop pays no call per instruction: one step per instruction family, on the scoreboard and
 * memory ways of interp_memory_inline.h. Private to exec/. */
#ifndef PSX_EXEC_INTERP_EXEC_INLINE_H
#define PSX_EXEC_INTERP_EXEC_INLINE_H

#include <cstring>

#include "core/cpu_unit_timing.h"
#include "core/dirty_ram.h"
#include "core/fatal_stop.h"
#include "exec/irq_delivery.h"
#include "core/kernel_patch_ranges.h"
#include "core/psx_video_timing.h"
#include "core/memory_hooks.h"
#include "core/psx_cycles.h"
#include "core/load_accel.h"
#include "core/psx_icache.h"
#include "core/psx_ram_geometry.h"
#include "cop/gte.h"
#include "exec/dirty_ram_interp.h"
#include "exec/exec_hooks.h"
#include "exec/interp_hooks.h"
#include "exec/interp_internal.h"
#include "exec/interp_memory_inline.h"
#include "exec/overlay_loader.h"
#include "exec/psx_bios_backend.h"
#include "exec/scheduler.h"
#include "exec/traps.h"

// Set while the instruction in a delay slot raised an exception, so its branch does not complete.

void interp_raise_address_error(CPUState* c, uint32_t code, uint32_t pc, uint32_t addr);
// Coprocessor Unusable (code 11) for coprocessor `unit`, named in Cause bits 28-29.
void interp_raise_cop_unusable(CPUState* c, uint32_t pc, uint32_t unit);
// COP1, COP3 and the loads and stores of coprocessors 0, 1 and 3, none of which the console has:
// unusable ones raise Coprocessor Unusable (true), usable ones do nothing.
bool interp_cop_absent(CPUState* c, uint32_t pc, uint32_t op);
int interp_nested_call(CPUState* c, uint32_t pc, uint32_t target, uint32_t* next, int is_jalr);
void interp_pgxp_report(CPUState* c, uint32_t w, uint32_t a, uint32_t b);
int interp_faithful_boundary(CPUState* c, uint32_t pc, uint32_t w, int in_slot, uint32_t target, int taken);
// A mod's look at the instruction at pc; 1 when it moved the PC and the run resumes there.
int interp_mod_instruction(CPUState* c, uint32_t pc, uint32_t w, int in_slot);

namespace {

template <bool H>
INTERP_INLINE int interp_delay_slot(CPUState* c, uint32_t slot_pc, uint32_t target, int taken);

constexpr uint32_t kReadableCop0 = (1u << 3) | (1u << 5) | (1u << 6) | (1u << 7) | (1u << 8) |
                                   (1u << 9) | (1u << 11) | (1u << 12) | (1u << 13) | (1u << 14) |
                                   (1u << 15);
// SPECIAL function codes that never raise an exception or end a run.
constexpr uint64_t kSlotCannotRaise =
    (1ull << 0x00) | (1ull << 0x02) | (1ull << 0x03) | (1ull << 0x04) | (1ull << 0x06) |
    (1ull << 0x07) | (0xFull << 0x10) | (0xFull << 0x18) | (0xFFull << 0x20) | (1ull << 0x2A) |
    (1ull << 0x2B);



// A site rule's value for the instruction's result (or branch decision); the caller has checked
// the site gate. a, b: rs and rt as the instruction read them.
INTERP_INLINE uint32_t interp_site(CPUState* c, uint32_t pc, uint32_t w, uint32_t a, uint32_t b, uint32_t v) {
    return g_interp_hook_settings.g_interp_hooks.site_result ? g_interp_hook_settings.g_interp_hooks.site_result(c, pc, w, a, b, v) : v;
}
#define INTERP_SITES(H) __builtin_expect((H) && g_interp_hook_settings.g_interp_sites_live, 0)


INTERP_INLINE int calls_nest(uint32_t pc) {
    return !g_interp.g_precise_mode && !psx_cycles_replay_active() && !(g_interp.s_span_hi && interp_in_span(pc & 0x1FFFFFFFu));
}

// A physical page's execution bit, unless that page was marked last and nothing since could have
// cleared it.
INTERP_INLINE void interp_mark_page(uint32_t page_phys) {
    if (page_phys != dirty_ram_exec_page_set()) {
        dirty_ram_exec_page_bitmap()[page_phys >> 5] |= 1u << (page_phys & 31);
        dirty_ram_store_watch_on(page_phys);
        dirty_ram_exec_page_set() = page_phys;
    }
}

// The execution bitmaps' marks for the instruction at pc: its own bit and its page's.
INTERP_INLINE void interp_mark_executed(uint32_t pc) {
    uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys < psx_ram_size() && !(pc & 3)) {
        dirty_ram_exec_pc_bitmap()[phys >> 7] |= 1u << ((phys >> 2) & 31);
        interp_mark_page(phys >> 12);
    }
}

// The instruction cache's hit test: one compare, so it stays on the hook-free path too; only a
// miss leaves for the refill. A replay leaves the cache alone. The tag is read first: a hit (the
// common case with the cache on) then needs no other test.
// before: run ahead of a refill (the fast loop writes the end of its run of marks there).
// True where it took the refill's way (which leaves the load-use step not idle).
// off: pc & 0xFFC, where the caller keeps it.
// tags: the tag array's bytes, where the caller keeps their address in a register.
INTERP_INLINE bool interp_icache_tag_test_at(CPUState* c, uint32_t pc, size_t off, bool replay,
                                             void (*before)(uint32_t) = nullptr,
                                             const uint8_t* tags = reinterpret_cast<const uint8_t*>(psx_icache_tags())) {
    uint32_t tag;
    std::memcpy(&tag, tags + off, 4);
    if (__builtin_expect(tag != pc, 0) && psx_icache_active() > 0 && !replay) {
        if (before) before(pc);
        g_interp.g_interp_sb_idle = 0;  // the refill ends the load wait
        dirty_ram_note_settle();  // and moves the clock
        psx_icache_fetch_miss(c, pc);
        return true;
    }
    return false;
}
INTERP_INLINE bool interp_icache_tag_test(CPUState* c, uint32_t pc, bool replay, void (*before)(uint32_t) = nullptr) {
    return interp_icache_tag_test_at(c, pc, pc & 0xFFCu, replay, before);
}

// interp_nested_call through a local, so the caller's next-PC never has its address taken.
INTERP_INLINE int interp_nested_call_local(CPUState* c, uint32_t pc, uint32_t target, uint32_t* next, int is_jalr) {
    uint32_t nx = pc + 4;
    const int res = interp_nested_call(c, pc, target, &nx, is_jalr);
    *next = nx;
    return res;
}

// What an instruction family's step leaves to interp_inner: 0 (go on at *next) or 1 (next PC in
// cpu->pc) as interp_inner returns them, or one of these.
enum : int {
    kInnerStop = 2,    // returns 1 at once, before the epilogue: unsupported, or an address error
    kInnerBranch = 3,  // a branch or jump decided (InterpBranch): its slot, then its transfer
};
enum : int { kBranchPlain = 0, kBranchJal = 1, kBranchJalrNest = 2 };
// A decided branch or jump: where to, whether taken, and how it completes (JAL decides whether
// to nest only after its slot ran).
struct InterpBranch {
    uint32_t target;
    int taken, kind;
};
// A delay slot's own instantiation (S) never decodes a control transfer: its callers refuse
// them before decoding.
template <bool S>
INTERP_INLINE int interp_branch_to(InterpBranch& b, uint32_t target, int taken, int kind) {
    if constexpr (S) {
        __builtin_unreachable();
    } else {
        b = {target, taken, kind};
        return kInnerBranch;
    }
}

// SPECIAL (primary opcode 0): shifts, register ALU, HI/LO, multiply and divide, JR, JALR,
// SYSCALL and BREAK.
template <bool H, bool S>
INTERP_INLINE int interp_special(CPUState* c, uint32_t pc, uint32_t w, InterpBranch& b) {
    uint32_t* r = c->gpr;
    const uint32_t s = rs_of(w), t = rt_of(w);
    const uint32_t d = rd_of(w);  // decoded where used: most instructions never need it
    switch (w & 63) {
    case 0x00: r[d] = r[t] << ((w >> 6) & 31); return 0;
    case 0x02: r[d] = r[t] >> ((w >> 6) & 31); return 0;
    case 0x03: r[d] = uint32_t(int32_t(r[t]) >> ((w >> 6) & 31)); return 0;
    case 0x04: r[d] = r[t] << (r[s] & 31); return 0;
    case 0x06: r[d] = r[t] >> (r[s] & 31); return 0;
    case 0x07: r[d] = uint32_t(int32_t(r[t]) >> (r[s] & 31)); return 0;
    case 0x08: {
        uint32_t target = r[s];
        if (target & 3) { interp_raise_address_error(c, 4, pc, target); return 1; }
        return interp_branch_to<S>(b, target, 1, kBranchPlain);
    }
    case 0x09: {
        uint32_t target = r[s];
        if (target & 3) { interp_raise_address_error(c, 4, pc, target); return 1; }
        if (d) r[d] = pc + 8;
        int nest = d == 31 && calls_nest(pc);
        if (d == 31 && callret_armed()) {
            uint32_t p = pc & 0x1FFFFFFFu;
            if (p >= g_interp_counts.g_callret_lo && p < g_interp_counts.g_callret_hi) interp_callret_begin(c, pc, target);
            if (!calls_nest(pc)) interp_callret_end(c, pc, 1);
        }
        return interp_branch_to<S>(b, target, 1, nest ? kBranchJalrNest : kBranchPlain);
    }
    case 0x0C:
        c->pc = pc;
        interp_settle_cycles();
        return psx_syscall(c, w >> 6) ? 1 : 0;
    case 0x0D:
        interp_settle_cycles();
        // The guest's own vector takes a BREAK in a delay slot as well, so its EPC and BD
        // say where it happened (the branch is not completed).
        if (!psx_break_enter_guest_vector(c, pc)) psx_break(c, (w >> 6) & 0xFFFFF, pc);
        return 1;
    case 0x10: interp_muldiv_stall(c); r[d] = c->hi; return 0;
    case 0x12: interp_muldiv_stall(c); r[d] = c->lo; return 0;
    case 0x11: c->hi = r[s]; return 0;
    case 0x13: c->lo = r[s]; return 0;
    case 0x18: {
        int64_t p = int64_t(int32_t(r[s])) * int64_t(int32_t(r[t]));
        interp_muldiv_set(c, psx_mult_latency_s_inline(int32_t(r[s])));
        c->lo = uint32_t(p);
        c->hi = uint32_t(uint64_t(p) >> 32);
        return 0;
    }
    case 0x19: {
        uint64_t p = uint64_t(r[s]) * uint64_t(r[t]);
        interp_muldiv_set(c, psx_mult_latency_u_inline(r[s]));
        c->lo = uint32_t(p);
        c->hi = uint32_t(p >> 32);
        return 0;
    }
    case 0x1A: {
        int32_t n = int32_t(r[s]), m = int32_t(r[t]);
        if (m == 0) { c->lo = n < 0 ? 1u : 0xFFFFFFFFu; c->hi = uint32_t(n); }
        else if (uint32_t(n) == 0x80000000u && m == -1) { c->lo = 0x80000000u; c->hi = 0; }
        else { c->lo = uint32_t(n / m); c->hi = uint32_t(n % m); }
        interp_muldiv_set(c, 37);
        return 0;
    }
    case 0x1B: {
        uint32_t n = r[s], m = r[t];
        if (m == 0) { c->lo = 0xFFFFFFFFu; c->hi = n; }
        else { c->lo = n / m; c->hi = n % m; }
        interp_muldiv_set(c, 37);
        return 0;
    }
    case 0x20: case 0x21: r[d] = r[s] + r[t]; return 0;
    case 0x22: case 0x23: {
        uint32_t v = r[s] - r[t];
        if (INTERP_SITES(H)) v = interp_site(c, pc, w, r[s], r[t], v);
        r[d] = v;
        return 0;
    }
    case 0x24: {
        uint32_t v = r[s] & r[t];
        if (INTERP_SITES(H)) v = interp_site(c, pc, w, r[s], r[t], v);
        r[d] = v;
        return 0;
    }
    case 0x25: r[d] = r[s] | r[t]; return 0;
    case 0x26: r[d] = r[s] ^ r[t]; return 0;
    case 0x27: r[d] = ~(r[s] | r[t]); return 0;
    case 0x2A: case 0x2B: {
        uint32_t v = (w & 63) == 0x2A ? uint32_t(int32_t(r[s]) < int32_t(r[t])) : uint32_t(r[s] < r[t]);
        if (INTERP_SITES(H)) v = interp_site(c, pc, w, r[s], r[t], v);
        r[d] = v;
        return 0;
    }
    default: return 0;  // the remaining function codes execute as no operation
    }
}

// The branches and jumps of primary opcodes 1 to 7 (REGIMM, J, JAL, BEQ, BNE, BLEZ, BGTZ): the
// decision, with the link register written where the instruction links.
template <bool H, bool S>
INTERP_INLINE int interp_branch_op(CPUState* c, uint32_t pc, uint32_t w, uint32_t op, InterpBranch& b) {
    uint32_t* r = c->gpr;
    const uint32_t s = rs_of(w), t = rt_of(w);
    if (op == 0x02 || op == 0x03) {
        uint32_t target = ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
        if (op == 0x03) r[31] = pc + 8;
        return interp_branch_to<S>(b, target, 1, op == 0x03 ? kBranchJal : kBranchPlain);
    }
    const uint32_t v = r[s];
    const uint32_t target = pc + 4 + (simm(w) << 2);
    int taken;
    if (op == 0x01) {
        switch (t) {
        case 0: taken = int32_t(v) < 0; break;
        case 1: taken = int32_t(v) >= 0; break;
        case 16: case 17:
            taken = t == 16 ? int32_t(v) < 0 : int32_t(v) >= 0;
            r[31] = pc + 8;
            break;
        default: interp_unsupported(pc, w, "REGIMM rt"); return kInnerStop;
        }
    } else if (op == 0x04) {
        taken = v == r[t];
    } else if (op == 0x05) {
        taken = v != r[t];
    } else {
        taken = op == 0x06 ? int32_t(v) <= 0 : int32_t(v) > 0;
    }
    if (INTERP_SITES(H)) taken = int(interp_site(c, pc, w, v, r[t], uint32_t(taken)));
    return interp_branch_to<S>(b, target, taken, kBranchPlain);
}

// The immediate ALU instructions (primary opcodes 8 to 15).
template <bool H>
INTERP_INLINE int interp_alu_imm(CPUState* c, uint32_t pc, uint32_t w, uint32_t op) {
    uint32_t* r = c->gpr;
    const uint32_t s = rs_of(w), t = rt_of(w);
    uint32_t v;
    switch (op) {
    case 0x08: case 0x09: v = r[s] + simm(w); break;
    case 0x0A: v = int32_t(r[s]) < int32_t(simm(w)); break;
    case 0x0B: v = r[s] < simm(w); break;
    case 0x0C: r[t] = r[s] & (w & 0xFFFF); return 0;
    case 0x0D: v = r[s] | (w & 0xFFFF); break;
    case 0x0E: r[t] = r[s] ^ (w & 0xFFFF); return 0;
    default: v = w << 16; break;  // 0x0F
    }
    if (INTERP_SITES(H)) v = interp_site(c, pc, w, r[s], r[t], v);
    r[t] = v;
    return 0;
}

// COP0: moves from and to the system registers, and RFE. A move to SR or Cause that unmasks a
// pending software interrupt takes it at once.
INTERP_INLINE int interp_cop0(CPUState* c, uint32_t pc, uint32_t w) {
    // Kernel mode may always use COP0; user mode (SR bit 1) needs CU0.
    if (__builtin_expect((c->cop0[PSX_COP0_SR] & 0x10000002u) == 2u, 0)) {
        interp_raise_cop_unusable(c, pc, 0);
        return kInnerStop;
    }
    uint32_t* r = c->gpr;
    const uint32_t s = rs_of(w), t = rt_of(w), d = rd_of(w);
    switch (s) {
    case 0: case 2: r[t] = c->cop0[d]; return 0;
    case 4: case 6: {
        dirty_ram_note_settle();  // SR and Cause feed the run loop's interrupt test
        uint32_t v = r[t];
        if (d == PSX_COP0_CAUSE) c->cop0[d] = (c->cop0[d] & ~0x300u) | (v & 0x300u);
        else c->cop0[d] = v;
        if (d == PSX_COP0_SR || d == PSX_COP0_CAUSE) {
            uint32_t sr = c->cop0[PSX_COP0_SR], cause = c->cop0[PSX_COP0_CAUSE];
            if (((cause >> 8) & (sr >> 8) & 3) && (sr & 1)) {
                c->pc = pc + 4;
                uint32_t saved = g_interp.g_dirty_safe_resume_pc;
                g_interp.g_dirty_safe_resume_pc = pc + 4;
                interp_settle_cycles();
                psx_check_interrupts(c);
                g_interp.g_dirty_safe_resume_pc = saved;
                return c->pc != pc + 4 ? 1 : 0;
            }
        }
        return 0;
    }
    case 16:
        if ((w & 63) == 16) {
            c->cop0[PSX_COP0_SR] = cpu_sr_pop(c->cop0[PSX_COP0_SR]);
            dirty_ram_note_settle();
            psx_rfe_mark_escape();
            return 0;
        }
        interp_unsupported(pc, w, "COP0 op");
        return kInnerStop;
    default: interp_unsupported(pc, w, "COP0 op"); return kInnerStop;
    }
}

// COP2: a GTE command, or a move from or to its data and control registers.
INTERP_INLINE int interp_cop2(CPUState* c, uint32_t pc, uint32_t w) {
    if (__builtin_expect(!(c->cop0[PSX_COP0_SR] & 0x40000000u), 0)) {
        interp_raise_cop_unusable(c, pc, 2);
        return kInnerStop;
    }
    uint32_t* r = c->gpr;
    const uint32_t s = rs_of(w), t = rt_of(w), d = rd_of(w);
    if (w & (1u << 25)) { interp_settle_cycles(); gte_execute(c, w & 0x1FFFFFFu); return 0; }
    interp_settle_cycles();
    switch (s) {
    case 0: psx_gte_read(c, uint8_t(t)); r[t] = gte_read_data(c, d); return 0;
    case 2: psx_gte_read(c, uint8_t(t)); r[t] = gte_read_ctrl(c, d); return 0;
    case 4: psx_gte_stall(c); gte_write_data(c, d, r[t]); return 0;
    case 6: psx_gte_stall(c); gte_write_ctrl(c, d, r[t]); return 0;
    default: interp_unsupported(pc, w, "COP2 op"); return kInnerStop;
    }
}

// A load's or store's address, as a mod's memory hook moves it.
template <bool H>
INTERP_INLINE uint32_t interp_mem_address(CPUState* c, uint32_t pc, uint32_t w, uint32_t unpatched) {
    uint32_t a = c->gpr[rs_of(w)] + simm(w);
    if (H && g_interp_hook_settings.g_interp_hooks.mod_memory_address) a = g_interp_hook_settings.g_interp_hooks.mod_memory_address(c, pc, unpatched, a);
    return a;
}

// The loads (primary opcodes 0x20 to 0x26); the caller holds the result back (load delay).
template <bool H>
INTERP_INLINE int interp_load_op(CPUState* c, uint32_t pc, uint32_t w, uint32_t op, uint32_t unpatched) {
    uint32_t* r = c->gpr;
    const uint32_t s = rs_of(w), t = rt_of(w);
    const uint32_t a = interp_mem_address<H>(c, pc, w, unpatched);
    switch (op) {
    case 0x20: case 0x24: {
        const uint32_t v = load_byte(c, a, w);
        r[t] = op == 0x20 ? uint32_t(int32_t(int8_t(v))) : (v & 0xFF);
        return 0;
    }
    case 0x21: case 0x25: {
        if (a & 1) { interp_raise_address_error(c, 4, pc, a); return kInnerStop; }
        uint32_t v = load_half(c, a, w);
        v = op == 0x21 ? uint32_t(int32_t(int16_t(v))) : (v & 0xFFFF);
        if (INTERP_SITES(H)) v = interp_site(c, pc, w, r[s], r[t], v);
        r[t] = v;
        return 0;
    }
    case 0x22: case 0x26: {
        uint32_t m = load_word(c, a, w);
        uint32_t old = (c->delay_reg == t && t) ? c->delay_value : r[t];
        uint32_t sh = (a & 3) * 8;
        if (op == 0x22) r[t] = (old & (0x00FFFFFFu >> sh)) | (m << (24 - sh));
        else r[t] = (old & ~(0xFFFFFFFFu >> sh)) | (m >> sh);
        return 0;
    }
    default: {  // 0x23
        if (a & 3) { interp_raise_address_error(c, 4, pc, a); return kInnerStop; }
        uint32_t v = load_word(c, a, w);
        if (INTERP_SITES(H)) v = interp_site(c, pc, w, r[s], r[t], v);
        r[t] = v;
        return 0;
    }
    }
}

// The stores (SB, SH, SW, SWL, SWR).
template <bool H>
INTERP_INLINE int interp_store_op(CPUState* c, uint32_t pc, uint32_t w, uint32_t op, uint32_t unpatched) {
    uint32_t* r = c->gpr;
    const uint32_t s = rs_of(w), t = rt_of(w);
    const uint32_t a = interp_mem_address<H>(c, pc, w, unpatched);
    if (op == 0x2A || op == 0x2E) {
        store_begin(pc, a);
        uint32_t al = a & ~3u;
        uint32_t m = c->read_word(al);
        uint32_t sh = (a & 3) * 8;
        if (op == 0x2A) m = (m & ~(0xFFFFFFFFu >> (24 - sh))) | (r[t] >> (24 - sh));
        else m = (m & (0x00FFFFFFu >> (24 - sh))) | (r[t] << sh);
        c->write_word(al, m);
        return 0;
    }
    if ((op == 0x29 && (a & 1)) || (op == 0x2B && (a & 3))) {
        interp_raise_address_error(c, 5, pc, a);
        return kInnerStop;
    }
    store_begin(pc, a);
    // Narrow stores pass the whole register: I/O registers may latch more than the lane.
    if (op == 0x28) interp_store<1>(c->write_byte, psx_write_byte, a, r[t]);
    else if (op == 0x29) {
        uint32_t v = r[t];
        if (INTERP_SITES(H)) v = interp_site(c, pc, w, r[s], r[t], v & 0xFFFF);
        interp_store<2>(c->write_half, psx_write_half, a, v);
    }
    else interp_store<4>(c->write_word, psx_write_word, a, r[t]);
    return 0;
}

// LWC2 and SWC2: a GTE data register loaded from or stored to memory.
INTERP_INLINE int interp_cop2_memory(CPUState* c, uint32_t pc, uint32_t w, uint32_t op) {
    if (__builtin_expect(!(c->cop0[PSX_COP0_SR] & 0x40000000u), 0)) {
        interp_raise_cop_unusable(c, pc, 2);
        return kInnerStop;
    }
    const uint32_t a = c->gpr[rs_of(w)] + simm(w), t = rt_of(w);
    interp_settle_cycles();
    psx_gte_stall(c);
    if (op == 0x32) {
        gte_write_data(c, t, psx_cyc_lwc2_read(c, a));
        return 0;
    }
    uint32_t v = gte_read_data(c, t);
    memory_set_last_store_pc(pc);
    dirty_ram_exec_page_set() = 0xFFFFFFFFu;
    c->write_word(a, v);
    gte_precision_store_word(a, t);
    return 0;
}

// One instruction by its primary opcode.
template <bool H, bool S>
INTERP_INLINE int interp_execute(CPUState* c, uint32_t pc, uint32_t w, uint32_t op, uint32_t unpatched, InterpBranch& b) {
    switch (op) {
    case 0x00: return interp_special<H, S>(c, pc, w, b);
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07:
        return interp_branch_op<H, S>(c, pc, w, op, b);
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F:
        return interp_alu_imm<H>(c, pc, w, op);
    case 0x10: return interp_cop0(c, pc, w);
    case 0x12: return interp_cop2(c, pc, w);
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26:
        return interp_load_op<H>(c, pc, w, op, unpatched);
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E: return interp_store_op<H>(c, pc, w, op, unpatched);
    case 0x32: case 0x3A: return interp_cop2_memory(c, pc, w, op);
    case 0x11: case 0x13: case 0x30: case 0x31: case 0x33: case 0x38: case 0x39: case 0x3B:
        return interp_cop_absent(c, pc, op) ? kInnerStop : 0;
    default: interp_unsupported(pc, w, "primary opcode"); return kInnerStop;
    }
}

// A decided branch or jump: one place runs the delay slot and completes it. A slot that took an
// interrupt or raised an exception leaves the branch incomplete; JAL decides whether to nest only
// after its slot ran.
template <bool H, bool S>
INTERP_INLINE int interp_branch_complete(CPUState* c, uint32_t pc, uint32_t* next, const InterpBranch& b) {
    if constexpr (S) {
        __builtin_unreachable();
    } else {
        if (int sr = interp_delay_slot<H>(c, pc + 4, b.target, b.taken)) return sr;
        if (b.kind == kBranchPlain || (b.kind == kBranchJal && !calls_nest(pc))) {
            c->pc = b.taken ? b.target : pc + 8;
            return 1;
        }
        return interp_nested_call_local(c, pc, b.target, next, b.kind == kBranchJalrNest);
    }
}

// The instruction's bookkeeping before it runs: the execution marks, the step hooks, the cache
// tag test and the load-use step. True where a site rule ran the instruction itself.
template <bool H, bool M>
INTERP_INLINE bool interp_prologue(CPUState* c, uint32_t pc, uint32_t w, uint32_t op, uint32_t* next) {
    if (!M) interp_mark_executed(pc);
    *next = pc + 4;
    if (H && psx_cpu_step_boundary_hook() != nullptr &&
        !g_interp_hook_settings.g_faithful_gpu_timing)
        psx_cpu_step_boundary_fn(c, pc);
    if (H && input_instruction_histogram_active()) input_instruction_histogram_sample(pc);
    if (!M) interp_icache_tag_test(c, pc, H && psx_cycles_replay_active());
    if (op < 0x20 || op > 0x26) interp_step<H>(c, w, op);
    if (INTERP_SITES(H) && g_interp_hook_settings.g_interp_hooks.site_exec && g_interp_hook_settings.g_interp_hooks.site_exec(c, pc, w)) {
        c->gpr[0] = 0;
        return true;
    }
    return false;
}

// Decode and execute. Returns 0 (continue at *next) or 1 (next PC in cpu->pc). M: the caller has
// already done the fetch's bookkeeping, the execution marks and the cache tag test (the run loop
// does them per page and per fetch). S: the instruction is in a delay slot.
template <bool H, bool M = false, bool S = false>
INTERP_INLINE int interp_inner(CPUState* c, uint32_t pc, uint32_t w, uint32_t* next, uint32_t unpatched) {
    const uint32_t op = w >> 26;
    if (interp_prologue<H, M>(c, pc, w, op, next)) return 0;
    // The precision shadow sees rs and rt as the instruction read them.
    const bool shadow = H && g_interp_hook_settings.g_interp_pgxp_live;
    uint32_t pa = 0, pb = 0;
    if (shadow) {
        pa = c->gpr[rs_of(w)];
        pb = c->gpr[rt_of(w)];
    }
    InterpBranch b;
    int res = interp_execute<H, S>(c, pc, w, op, unpatched, b);
    if (__builtin_expect(res >= kInnerStop, 0)) {
        if (res == kInnerStop) return 1;
        res = interp_branch_complete<H, S>(c, pc, next, b);
    }
    c->gpr[0] = 0;
    if (shadow) interp_pgxp_report(c, w, pa, pb);
    return res;
}

// Which register a non-delayed instruction writes (for cancelling a pending load), or 0.
// Signed overflow of ADD, SUB and ADDI leaves the load in place (the load then wins).
INTERP_INLINE uint32_t written_reg(const CPUState* c, uint32_t w) {
    uint32_t op = w >> 26;
    if (op == 0) {
        uint32_t f = w & 63;
        switch (f) {
        case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07: case 0x10: case 0x12:
        case 0x21: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27: case 0x2A: case 0x2B:
            return rd_of(w);
        case 0x20: {
            uint32_t a = c->gpr[rs_of(w)], b = c->gpr[rt_of(w)], s = a + b;
            return ((~(a ^ b) & (a ^ s)) >> 31) ? 0 : rd_of(w);
        }
        case 0x22: {
            uint32_t a = c->gpr[rs_of(w)], b = c->gpr[rt_of(w)], s = a - b;
            return (((a ^ b) & (a ^ s)) >> 31) ? 0 : rd_of(w);
        }
        case 0x09: return (c->gpr[rs_of(w)] & 3) ? 0 : rd_of(w);
        default: return 0;
        }
    }
    if (op == 0x08) {
        uint32_t a = c->gpr[rs_of(w)], b = simm(w), s = a + b;
        return ((~(a ^ b) & (a ^ s)) >> 31) ? 0 : rt_of(w);
    }
    if (op >= 0x09 && op <= 0x0F) return rt_of(w);
    if (op == 0x03) return 31;
    if (op == 0x01 && (rt_of(w) == 16 || rt_of(w) == 17)) return 31;
    return 0;
}

// The instruction's result is held back one instruction (load delay): loads, MFC0 of a readable
// register, MFC2/CFC2 while CU2 is set.
// Primary opcodes that can be delayed: bit 0x20 to 0x26 (loads), 0x10 (COP0), 0x12 (COP2).
constexpr uint64_t kMaybeDelayed = (0x7Full << 0x20) | (1ull << 0x10) | (1ull << 0x12);
INTERP_INLINE int is_delayed(const CPUState* c, uint32_t w) {
    uint32_t op = w >> 26;
    if (__builtin_expect(!((kMaybeDelayed >> op) & 1), 1)) return 0;
    if (op >= 0x20) return rt_of(w) != 0;
    if (op == 0x10) return rs_of(w) == 0 && rd_of(w) < 16 && ((kReadableCop0 >> rd_of(w)) & 1) && rt_of(w);
    return (rs_of(w) == 0 || rs_of(w) == 2) && (c->cop0[PSX_COP0_SR] & 0x40000000u) && rt_of(w);
}


// Any per-instruction hook live (faithful mode, mod hooks, step callback, histogram, replay,
// precision shadow, site rules)? The instruction cache's tag test runs on both paths.
// The run loop picks the hook-free instantiation while none is.
INTERP_INLINE bool interp_hooks_live() {
    return g_interp_hook_settings.g_faithful_gpu_timing | (g_interp_hook_settings.g_interp_hooks.mod_instruction != nullptr) |
           (g_interp_hook_settings.g_interp_hooks.mod_immediate_patch != nullptr) | (g_interp_hook_settings.g_interp_hooks.mod_memory_address != nullptr) |
           (psx_cpu_step_boundary_hook() != nullptr) |
           input_instruction_histogram_active() |
           psx_cycles_replay_active() | g_interp_hook_settings.g_interp_pgxp_live | g_interp_hook_settings.g_interp_sites_live;
}

// One instruction with its load-delay bookkeeping (see exec_one_fetched_context).
template <bool H, bool M = false, bool S = false>
INTERP_INLINE int interp_context(CPUState* c, uint32_t pc, uint32_t w, uint32_t* next, int in_slot,
                                 uint32_t target, int taken) {
    if (H && g_interp_hook_settings.g_faithful_gpu_timing && interp_faithful_boundary(c, pc, w, in_slot, target, taken))
        return 1;
    if (c->delay_reg) {
        if (c->delay_aged) cpu_commit_load_delay(c);
        else c->delay_aged = 1;
    }
    uint32_t unpatched = w;
    if (H && g_interp_hook_settings.g_interp_hooks.mod_instruction && interp_mod_instruction(c, pc, w, in_slot)) return 1;
    if (H && g_interp_hook_settings.g_interp_hooks.mod_immediate_patch) w = g_interp_hook_settings.g_interp_hooks.mod_immediate_patch(pc, w);

    if (__builtin_expect(is_delayed(c, w), 0)) {
        uint32_t t = rt_of(w);
        uint32_t saved = c->gpr[t];
        int res = interp_inner<H, M, S>(c, pc, w, next, unpatched);
        if (res) return 1;
        uint32_t value = c->gpr[t];
        c->gpr[t] = saved;
        if (c->delay_reg && c->delay_reg != t) c->gpr[c->delay_reg] = c->delay_value;
        c->gpr[0] = 0;
        c->delay_reg = t;
        c->delay_value = value;
        c->delay_aged = 0;
        return 0;
    }
    if (c->delay_reg) {
        uint32_t wr = written_reg(c, w);
        if (wr && wr == c->delay_reg) {
            c->delay_reg = 0;
            c->delay_aged = 0;
        }
    }
    return interp_inner<H, M, S>(c, pc, w, next, unpatched);
}

// The instruction in a branch delay slot (see exec_delay_slot).
// Loads and stores whose address is main RAM and aligned for their width: nothing they do can
// raise an exception or leave the interpreter.
INTERP_INLINE bool slot_ram_access_cannot_raise(const CPUState* c, uint32_t w, uint32_t op) {
    if (op < 0x20 || op > 0x2E || op == 0x27 || op == 0x2C || op == 0x2D) return false;
    const uint32_t a = c->gpr[rs_of(w)] + simm(w);
    const uint32_t width = op & 3;  // 0 byte, 1 half, 2 word-merging, 3 word
    if ((width == 1 && (a & 1)) || (width == 3 && (a & 3))) return false;
    return interp_is_ram(a);
}

template <bool H>
INTERP_INLINE int interp_delay_slot(CPUState* c, uint32_t slot_pc, uint32_t target, int taken) {
    uint32_t w = interp_fetch(c, slot_pc);
    if (H && g_interp_hook_settings.g_faithful_gpu_timing && precise_irq_deliverable(c) && psx_irq_opcode_eligible(slot_pc)) {
        if (psx_check_interrupts_delay_slot(c, slot_pc, target, taken, w)) {
            ++g_interp_counts.g_slice_irq_taken;
            return 1;
        }
    }
    uint32_t op = w >> 26;
    if ((op >= 0x01 && op <= 0x07) || (op == 0 && ((w & 63) == 0x08 || (w & 63) == 0x09))) {
        interp_unsupported(slot_pc, w, "control-transfer in delay slot");
        return 0;
    }
    // The slot record is read only by exception entry: a slot instruction that cannot raise
    // (immediate and register ALU, shifts, HI/LO, multiply and divide, a main-RAM access at an
    // address its width allows) runs without it.
    const bool quiet = !H && ((op >= 0x08 && op <= 0x0F) || (op == 0 && ((kSlotCannotRaise >> (w & 63)) & 1)) ||
                              slot_ram_access_cannot_raise(c, w, op));
    InterpDelaySlot saved;
    if (!quiet) {
        saved = g_interp.cop0_slot;
        g_interp.cop0_slot = {slot_pc, target, uint32_t(taken ? 1 : 0), 1};
        g_interp.g_interp_slot_exception = 0;
    }
    uint32_t next;
    interp_context<H, false, true>(c, slot_pc, w, &next, 1, target, taken);
    ++g_interp_counts.g_dirty_ram_insns_run;
    if (quiet) return 0;
    g_interp.cop0_slot = saved;
    if (g_interp.g_interp_slot_exception) {
        g_interp.g_interp_slot_exception = 0;
        return 1;
    }
    return 0;
}

}  // namespace

#endif
