// The interpreter's run loop and the dispatch of guest calls that have no compiled function:
// native first, then the interpreter for code in dirty RAM or the overlay region, with the
// entry-point table, the dispatch and execution bitmaps, interrupt pumps at run boundaries and the
// 1,000,000-instruction guard. Generated code, BIOS modules, span runs and the shadow comparison
// call it on the emulation thread.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp.h"
#include "exec/interp_exec_inline.h"
#include "exec/interp_threaded.h"
#include "exec/interp_internal.h"
#include "exec/irq_delivery.h"
#include "exec/traps.h"
#include "core/exe_text_bounds.h"
#include "core/game_phase.h"
#include "exec/interp_decode.h"
#include "exec/interp_hooks.h"
#include "exec/overlay_loader.h"
#include "core/dirty_ram.h"
#include "core/kernel_patch_ranges.h"
#include "core/psx_ram_geometry.h"
#include "core/fatal_stop.h"
#include "core/psx_video_timing.h"
#include "exec/exec_hooks.h"
#include "platform/lazy_memory.h"
#include "exec/psx_bios_backend.h"
#include "exec/scheduler.h"

InterpState g_interp;
InterpCounts g_interp_counts;
InterpPcTable g_interp_pc_table;
InterpCache g_interp_cache;






namespace {

// Counter snapshot taken at game start for the interpreter report (its consumer owns the layout).
struct PcTablePreload {
    uint64_t blocks_run, insns_run, aborts, guard_yields, native_handoffs;
};
struct DispatchState {
    int rec_limit = 0;           // recursion limit, read from the environment on first use
    int rec_guard = 0;           // the recursion refusal has been reported
    int entry_poll_switch = -1;  // -1: not read from the environment yet
    PcTablePreload pc_table_preload{};
    // Dirty answer per page, valid while the code generation is unchanged (every newly dirty page
    // bumps it), so a run re-asks the page map only when it enters a new page.
    uint32_t dirty_cache_page = 0xFFFFFFFFu, dirty_cache_gen = 0;
    int dirty_cache_answer = 0;
};
DispatchState s;

const char kRecursionText[] =
    "dispatch recursion guard tripped \xe2\x80\x94 runaway self-call (see dispatch_depth + "
    "dirty_block cycle for the recursing PC)";

int recursion_limit() {
    if (s.rec_limit == 0) {
        const char* v = std::getenv("PSX_RECURSION_LIMIT");
        if (!v || !*v) {
            s.rec_limit = 256;
        } else {
            char* end = nullptr;
            long n = std::strtol(v, &end, 10);
            s.rec_limit = (end == v || n <= 31) ? 32 : (n > 0x7FFFFFFF ? 0x7FFFFFFF : int(n));
        }
    }
    return s.rec_limit;
}

int entry_poll_on() {
    if (s.entry_poll_switch < 0) {
        const char* v = std::getenv("PSX_DIRTY_ENTRY_POLL");
        s.entry_poll_switch = !(v && v[0] == '0');
    }
    return s.entry_poll_switch;
}

DirtyRamPcEntry* table_claim(uint32_t phys) {
    uint32_t h = phys * 0x9E3779B1u;
    for (uint32_t i = 0; i < 128; ++i) {
        DirtyRamPcEntry* e = &g_interp_pc_table.g_dirty_ram_pc_table[(h + i) & 0x3FFFFu];
        if (e->address == phys) return e;
        if (e->address == 0) {
            e->address = phys;
            return e;
        }
    }
    return nullptr;
}

void set_bit(uint32_t* bm, uint32_t a) { bm[(a >> 7) & 0xFFFF] |= 1u << ((a >> 2) & 31); }

void mark_dispatch_bitmaps(uint32_t target) {
    uint32_t phys = target & 0x1FFFFFFFu;
    if (phys >= 0x800000u) return;
    g_dirty_ram_marks.g_dirty_ram_dispatch_zero_bitmap[phys >> 17] &= ~(1u << ((phys >> 12) & 31));
    set_bit(g_dirty_ram_marks.g_dirty_ram_dispatch_pc_bitmap, phys);
    int seg = target < 0x20000000u ? 0 : (target >= 0x80000000u && target < 0xA0000000u) ? 1
              : (target >= 0xA0000000u && target < 0xC0000000u) ? 2 : -1;
    if (seg >= 0) set_bit(g_dirty_ram_marks.g_dirty_ram_dispatch_seg_bitmap + seg * 65536, phys);
}

int irq_deliverable_narrow(const CPUState* cpu) {
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    return (g_interrupts.i_stat & g_interrupts.i_mask) && !psx_get_in_exception() && (sr & 1) && (sr & 0x400);
}

// Deliver interrupts at `pc` from one of the interpreter's pump sites. Returns 1 when the PC was
// cleared (an asynchronous return took over) and has been put back.
void pump_at(CPUState* cpu, uint32_t pc, int site) {
    uint64_t gap = interp_insns_since_pump();
    if (gap > g_interp_counts.g_dirty_pump_max_gap_insns) g_interp_counts.g_dirty_pump_max_gap_insns = gap;
    interp_note_pump_point();
    interp_settle_cycles();
    int saved_site = g_interp.g_cosim_dirty_pump_site;
    uint32_t saved_resume = g_interp.g_dirty_safe_resume_pc;
    g_interp.g_cosim_dirty_pump_site = site;
    g_interp.g_dirty_safe_resume_pc = pc;
    cpu->pc = pc;
    psx_check_interrupts(cpu);
    g_interp.g_cosim_dirty_pump_site = saved_site;
    g_interp.g_dirty_safe_resume_pc = saved_resume;
    if (cpu->pc == 0 && pc != 0) {
        ++g_interp_counts.g_async_rfe_fire_count;
        cpu->pc = pc;
    }
}

int page_dirty_cached(uint32_t pc) {
    uint32_t page = pc >> 12;
    if (page == s.dirty_cache_page && s.dirty_cache_gen == g_dirty_ram_marks.g_dirty_ram_code_gen) return s.dirty_cache_answer;
    s.dirty_cache_answer = dirty_ram_is_dirty(pc);
    s.dirty_cache_page = page;
    s.dirty_cache_gen = g_dirty_ram_marks.g_dirty_ram_code_gen;
    return s.dirty_cache_answer;
}

// The run of marks written last within one bitmap word: a loop writes the same run on every
// pass, and while its bits and its page's bit are still set the write would change nothing. The
// test reads the bitmaps themselves, so any run (a nested one too) may replace the record.
struct WrittenRun {
    uint32_t* word = g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap;
    uint32_t* page_word = g_dirty_ram_marks.g_dirty_ram_exec_page_bitmap;
    uint32_t mask = 1, page_bit = 1, page = 0xFFFFFFFFu, from = 0, to = 0;
};
WrittenRun s_written_run;

// The pending run of marks, field by field: the slot before a transfer has just stored the run's
// end alone, and the wider load a copy of the record compiles to would wait for that store.
inline InterpPendingMarks pending_marks_now() {
    const InterpPendingMarks& m = g_dirty_ram_marks.g_interp_marks;
    return {*static_cast<const volatile uint32_t*>(&m.page), *static_cast<const volatile uint32_t*>(&m.from),
            *static_cast<const volatile uint32_t*>(&m.to)};
}

struct RunCtx {
    CPUState* cpu;
    uint32_t target;
    uint32_t ret;
    DirtyRamPcEntry* entry;
    uint64_t n;
    uint32_t entry_ra, entry_sp;
};

void end_run(RunCtx& r, uint64_t n, bool count_block = true) {
    r.n = n;
    if (r.entry) r.entry->instructions += r.n;
    if (count_block) ++g_interp_counts.g_dirty_ram_blocks_run;
    g_interp.g_dirty_interp_chain_target = r.cpu->pc;
}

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
    uint64_t n_end = 0;                // the fused transfer's bounds (see interpret_run)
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
// The full transfer's outcomes (see interpret_run).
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
__attribute__((noinline)) bool fused_read_again(CPUState* cpu, FastLoop& f, uint32_t pc, uint64_t n, uint32_t seq) {
    if (n >= f.n_end || g_irq_delivery.g_rfe_escape_pending || (pc & 3)) return false;
    const uint32_t room = interp_irq_quiet_room(cpu);
    if (room == 0 || g_scheduler.g_psx_call_bail || !interp_irq_quiet_modes()) return false;
    if (g_overlay_loader.g_overlay_loader_live || function_hooks_live() || interp_hooks_live())
        return false;
    f.seq = seq;
    f.seq_drops = g_dirty_ram_marks.g_dirty_ram_marks_drops;
    f.room = room;
    const bool quiet = !g_io_scratch.g_mmio_touch_mark && !g_cycles_scratch.g_psx_cyc_local_acc && interp_status_read_can_be_quiet();
    f.quiet_read_seq = quiet ? seq + 1u : seq - 1u;
    g_cycles_scratch.g_psx_clock_called_out = 0;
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
// True where the fused test then stands and its bounds hold (n below n_end, the pending cycles
// below the room). The drop count moves with the settle count (no marks were dropped on the quiet
// read's way): where it alone moved the count, the fused test stands as it stood (marks are no
// switch and no part of the interrupt check) and only the closed run of marks is gone; elsewhere
// that run stands if the drop count does (from 1: none).
// closed_from: the fast loop's copy of f.loop.from.
__attribute__((always_inline)) inline bool fused_after_settle(CPUState* cpu, FastLoop& f, FusedTest& t, uint32_t pc, uint64_t n,
                                                             uint64_t n_end, uint32_t& closed_from) {
    const uint32_t seq = g_dirty_ram_marks.g_interp_settle_seq;
    if (!(seq == t.quiet_read_seq && g_dirty_ram_marks.g_interp_quiet_read == seq && !g_cycles_scratch.g_psx_clock_called_out)) {
        const uint32_t drops = g_dirty_ram_marks.g_dirty_ram_marks_drops;
        if (drops != f.loop.drops) closed_from = f.loop.from = 1;
        // Read again: held from the fused test's compare, it took a load of its own there.
        const uint32_t moved = seq - *static_cast<volatile uint32_t*>(&t.seq);
        if (moved == drops - f.seq_drops) {
            t.quiet_read_seq += moved;
            t.seq = seq;
            f.seq_drops = drops;
            return n < n_end && g_interp.g_interp_pending_cycles < t.room;
        }
        f.quiet_read_seq = t.quiet_read_seq;
        const bool on = fused_read_again(cpu, f, pc, n, seq);
        t = {f.seq, f.room, f.quiet_read_seq};
        return on && n < n_end && g_interp.g_interp_pending_cycles < t.room;
    }
    const uint32_t room = g_dirty_ram_marks.g_interp_quiet_room;
    if (g_interp.g_interp_pending_cycles >= room) return false;
    t.seq = seq;
    t.quiet_read_seq = seq + 1u;
    // Stored alone: a pair with the count went through vector registers, three host instructions
    // more.
    *static_cast<volatile uint32_t*>(&t.room) = room;
    return n < n_end;
}

// full: the run loop's full transfer, taken where the fused tests do not let a transfer within
// the page go on.
// new_marks: the run loop's new run of marks for such a transfer that went on.
template <class FullTransfer, class NewMarks>
__attribute__((noinline)) int fast_loop(CPUState* cpu, FastLoop& f_in, FullTransfer& full, NewMarks& new_marks) {
    // f's address read again from its stack slot at each use (none on the hot path): kept in a
    // register, it took one the page's pointers need; then those were read from the stack on
    // every instruction.
    FastLoop* volatile const f = &f_in;
    uint32_t pc = f->pc;
    uint64_t n = f->n;
    const uint8_t* const host = f->host;
    InterpDecoded* const records = f->records;
    const InterpFastPage fp{host, records};
    // The fused test's state, read on every transfer: kept here, where it needs no reload of f.
    // t is written back to f where the full transfer or the exit may read it; the rest is read
    // again after each call that may change it.
    FusedTest t{f->seq, f->room, f->quiet_read_seq};
    uint32_t page_phys;
    uint64_t n_end;
    // The closed run of marks: while the settle count stands at t.seq, so does the drop count,
    // which is the run's own (or from is 1: no run) wherever t.seq is set (see fused_after_settle;
    // the full transfer's setting has no run).
    uint32_t closed_from, closed_to;
    auto reload_marks = [&]() __attribute__((always_inline)) {
        closed_from = f->loop.from;
        closed_to = f->loop.to;
    };
    auto reload = [&]() __attribute__((always_inline)) {
        t = {f->seq, f->room, f->quiet_read_seq};
        n_end = f->n_end;
        page_phys = f->page_phys;
        reload_marks();
    };
    reload();
    // A transfer within the fast page, counted, with its target in pc: -1 when it goes on there,
    // else the exit. With nothing switched, the interrupt check quiet and no poll or guard due,
    // all the tests of the full transfer would let it go on unchanged, in the same page. Since
    // the full transfer that found the interrupt check quiet and no return from exception
    // pending, only the pending charge can have moved what the check reads (an RFE moves the
    // settle count).
    // run_to: the end of the run of marks, which a branch's quiet slot leaves to here (see
    // interp_fast_slot): stored on every way but the one that replaces it at once.
    auto fused = [&](uint32_t run_to) __attribute__((always_inline)) -> int {
        InterpPendingMarks& m = g_dirty_ram_marks.g_interp_marks;
        if (__builtin_expect(g_dirty_ram_marks.g_interp_settle_seq == t.seq, 1)) {
            if (!__builtin_expect(n < n_end && g_interp.g_interp_pending_cycles < t.room, 1)) {
                m.to = run_to;
                return kFastFullTransfer;
            }
        } else {
            m.to = run_to;
            if (!fused_after_settle(cpu, *f, t, pc, n, n_end, closed_from)) return kFastFullTransfer;
            // Read back, so that the value needs no register across the call.
            run_to = *static_cast<volatile uint32_t*>(&m.to);
        }
        g_interp.s_last_dirty_irq_pump_insns = g_interp_counts.g_dirty_ram_insns_run;
        // The loop closed the same run of marks as on its last pass, which that pass found
        // written, and no marks have been dropped since (the settle count stands).
        if (run_to == closed_to && m.from == closed_from) {
            // Two plain stores (the volatile one keeps the compiler from packing the pair
            // through vector registers, two host instructions more).
            m.from = pc;
            *static_cast<volatile uint32_t*>(&m.to) = pc - 4u;
            return -1;
        }
        m.to = run_to;
        // A branch not taken only extends the run (the new run's early way; the page has marks
        // and pc, after the slot, is not the page's first word).
        if (pc == run_to + 4u && m.page == page_phys) return -1;
        new_marks(pc);
        reload_marks();
        return -1;
    };
    // pc's offset in its page, kept beside it (pc is word aligned in the loop): falling through
    // moves both on and finds the page's end where the offset reaches it, with no mask per
    // instruction. In address width, so it indexes without a widening move.
    size_t off;
    // The same for any transfer within the page, the full transfer included; off is pc's on the
    // ways that go on.
    auto transferred = [&](uint32_t run_to) __attribute__((always_inline)) -> int {
        const int e = fused(run_to);
        if (__builtin_expect(e != kFastFullTransfer, 1)) return e;
        f->seq = t.seq;
        f->room = t.room;
        f->quiet_read_seq = t.quiet_read_seq;
        const int r = full(n);
        reload();
        pc = cpu->pc;
        off = pc & 0xFFCu;
        // The same host bytes are the same records (both follow the page's low address bits).
        if (r == kTransferFast && f->host == host) return -1;
        return r == kTransferEnded ? kFastEnded : r == kTransferFast ? kFastNewPage : kFastSlow;
    };
    int exit = -1;
    off = pc & 0xFFCu;
    if (f->at_transfer) exit = transferred(g_dirty_ram_marks.g_interp_marks.to);
    while (exit < 0) {
        // A use in registers on every pass, which weighs for keeping them there.
        __asm__("" ::"r"(host), "r"(records));
        uint32_t w, next;
        std::memcpy(&w, host + off, 4);
        // The run of marks ends at pc from here on: the handlers of the kinds that can reach a
        // reader write that, and so do a refill and the exits (an ALU kind reaches none).
        interp_icache_tag_test_at(cpu, pc, off, false, [](uint32_t at) { g_dirty_ram_marks.g_interp_marks.to = at; });
        const int res = interp_decoded_run(cpu, interp_decoded_in(records, off, w), pc, w, next, &fp);
        // Counted here for the two ways that go on; the exits to the run loop count there.
        ++n;
        if (__builtin_expect(res == 0, 1)) {
            ++g_interp_counts.g_dirty_ram_insns_run;
            pc += 4;
            // Kept in place: otherwise the compiler computes pc + 4 into another register and
            // copies it back on every pass.
            __asm__("" : "+r"(pc));
            // It stays in the page unless it crossed into the next one.
            off += 4;
            if (__builtin_expect(off != 0x1000u, 1)) continue;
            f->next = pc;
            exit = kFastLeaves;
        } else if (res == kInterpFellToNext) {
            --n;
            f->next = next;
            exit = kFastFell;
        } else if (res == kInterpBranchDecided || res == kInterpBranchDecidedBusy) {
            // A branch or jump with its next PC in next: its slot here, so that only that PC
            // lives across the slot, then the transfer. The next PC stays in the register (the
            // store to cpu->pc is for the readers beyond the loop). A quiet slot leaves the end
            // of the run of marks, the slot, to the ways on from here.
            const int sr = res == kInterpBranchDecided ? interp_fast_slot<true>(cpu, pc, fp)
                                                       : interp_fast_slot<false>(cpu, pc, fp);
            if (sr != 1) cpu->pc = next;
            // (The page test on the difference: as a shift, its result was kept on the stack.)
            if (__builtin_expect(sr == kInterpSlotUncounted && (next ^ pc) < 0x1000u, 1)) {
                g_interp_counts.g_dirty_ram_insns_run += 2;  // the branch and its slot
                const uint32_t slot_pc = pc + 4;
                pc = next;
                // Before the transfer, from next: after it, from pc, the compiler moved the
                // value through one more register.
                off = next & 0xFFCu;
                exit = transferred(slot_pc);
            } else {
                if (sr == kInterpSlotUncounted) {
                    g_dirty_ram_marks.g_interp_marks.to = pc + 4;
                    ++g_interp_counts.g_dirty_ram_insns_run;
                }
                --n;
                exit = kFastTransfer;
            }
        } else {
            --n;
            exit = kFastTransfer;
        }
    }
    if (exit == kFastLeaves) g_dirty_ram_marks.g_interp_marks.to = f->next - 4u;
    f->seq = t.seq;
    f->room = t.room;
    f->quiet_read_seq = t.quiet_read_seq;
    f->pc = pc;
    f->n = n;
    return exit;
}

// Step 9 of a dispatch: interpret from the target until control leaves this code.
// Returns 0 when the very first instruction was unsupported (the dispatch is refused).
int interpret_run(RunCtx& r) {
    CPUState* cpu = r.cpu;
    uint32_t pc = r.target;
    uint64_t n = r.n;  // kept out of memory in the loop; end_run stores it
    const uint32_t ret = r.ret;
    const uint32_t target_phys = r.target & 0x1FFFFFFFu;
    const bool one_block = interp_ram_offset(r.target) < 0x10000u ||
                           (g_interp.s_span_hi && interp_in_span(target_phys));
    uint32_t page = 0xFFFFFFFFu;
    // `page` while it is known to be dirty code outside the kernel area, else no page.
    uint32_t fast_page = 0xFFFFFFFFu;
    // The fast page's loop keeps its state here, where the run loop's own variables are.
    FastLoop fl;
    const uint8_t*& page_host = fl.host;  // host address of `page` while it is main RAM
    auto host_page = [](uint32_t a) -> const uint8_t* {
        return interp_is_ram(a) ? interp_ram() + ((a & 0x1FFFF000u) & g_ram_geometry.g_psx_ram_mask) : nullptr;
    };
    // Execution-bitmap words of `page` while its instructions are marked (RAM, aligned PCs), and
    // the page's physical number. Marks are written a run of fall-through instructions at a time
    // (g_dirty_ram_marks.g_interp_marks); each instruction only extends the run.
    uint32_t* page_marks = nullptr;
    uint32_t& page_phys = fl.page_phys;
    InterpDecoded*& page_records = fl.records;  // the decode table's records of `page`
    bool page_fast = false;                  // `page` is main RAM with marks
    // The run of marks a fused transfer found written last (from 1: none), until the next full
    // transfer or new page, and the count of mark drops it was written under.
    LoopMarks& loop_marks = fl.loop;
    auto enter_page = [&](uint32_t a) {
        loop_marks.from = 1;
        page = a >> 12;
        page_host = host_page(a);
        const uint32_t phys = a & 0x1FFFFFFFu;
        page_phys = phys >> 12;
        page_marks = phys < g_ram_geometry.g_psx_ram_size && !(a & 3) ? &g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap[(phys >> 7) & ~31u] : nullptr;
        page_records = interp_decoded_page(a);
        page_fast = page_host && page_marks;
    };
    // A new run of marks at `a`, in the page entered last.
    auto begin_marks = [&](uint32_t a) __attribute__((always_inline)) {
        const InterpPendingMarks m = pending_marks_now();
        // A transfer to the instruction after the run (a branch not taken) only extends it: the
        // marks pending and the marks written are alike to every reader.
        if (a == m.to + 4u && page_marks && m.page == page_phys && (a & 0xFFFu) != 0) return;
        WrittenRun& l = s_written_run;
        const bool written = m.to == l.to && m.from == l.from && m.page == l.page &&
                             (*l.word & l.mask) == l.mask && (*l.page_word & l.page_bit);
        if (!written) {
            dirty_ram_flush_interp_marks();
            const uint32_t lo = (m.from >> 2) & 1023u, hi = (m.to >> 2) & 1023u;
            // The record may hold this run already, its marks since dropped: nothing to change.
            const bool held = m.to == l.to && m.from == l.from && m.page == l.page;
            if (!held && m.page < 2048u && m.from != m.to + 4u && (lo >> 5) == (hi >> 5)) {
                l.word = &g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap[(m.page << 5) | (lo >> 5)];
                l.mask = (0xFFFFFFFFu >> (31 - (hi & 31))) & (0xFFFFFFFFu << (lo & 31));
                l.page_word = &g_dirty_ram_marks.g_dirty_ram_exec_page_bitmap[m.page >> 5];
                l.page_bit = 1u << (m.page & 31);
                l.page = m.page;
                l.from = m.from;
                l.to = m.to;
            }
        }
        if (page_marks) {
            g_dirty_ram_marks.g_interp_marks = {page_phys, a, a - 4};
        } else {
            g_dirty_ram_marks.g_interp_marks.from = m.to + 4u;
            g_dirty_ram_marks.g_interp_marks.page = 0xFFFFFFFFu;
        }
    };
    bool hooks = interp_hooks_live();
    uint32_t hooks_seq = g_dirty_ram_marks.g_interp_settle_seq, quiet_seq = g_dirty_ram_marks.g_interp_settle_seq - 1;
    // The settle count at which the last full transfer found the quiet modes and the hook
    // switches as they are now (hooks off); a transfer within the fast page while it holds needs
    // neither re-read. Set only by a transfer that went on, so never while the run is one block.
    uint32_t& fused_seq = fl.seq;
    fused_seq = g_dirty_ram_marks.g_interp_settle_seq - 1;
    fl.quiet_read_seq = fused_seq - 1;
    fl.seq_drops = g_dirty_ram_marks.g_dirty_ram_marks_drops;
    // The count below which that transfer's poll and guard tests still hold: the next multiple of
    // 4,096 (a poll) or the guard's last page, whichever comes first. Only ever sooner than the
    // two tests, where the full transfer finds the same.
    uint64_t& fused_n_end = fl.n_end;
    // The pending charge below which that transfer's interrupt test still holds.
    uint32_t& fused_room = fl.room;
    g_dirty_ram_marks.g_interp_exec_page_set = 0xFFFFFFFFu;
    interp_sb_forget();  // the record may have changed since the last run
    // Falling through inside a page runs at most 1,024 instructions before a transfer or a new
    // page, where the guard distance is asked again; so the count never passes the guard.
    auto guard_far = [](uint64_t count) { return count < DIRTY_RAM_GUARD_INSNS - 1024u; };
    // The page entered last may take the fast fetch (main RAM with marks, no hooks, not the
    // return address's page, so that staying in fast_page never needs the return test): with the
    // kernel-area and guard tests this decides whether it becomes fast_page.
    auto fast_fetch_ok = [&]() { return page_fast && !hooks && (ret >> 12) != page; };
    // The last runs of the fast page that loop_marks_at wrote or found written, with the drop
    // count then: while it stands their marks are all still in the bitmaps, so closing one again
    // writes nothing (a loop with several exits cycles through a few runs, which the fused
    // transfer's one run does not hold). A run that starts at all ones never occurs.
    struct WrittenRuns {
        uint64_t run[4];
        uint32_t drops[4];
        uint32_t next;
    } written_runs;
    for (uint64_t& run : written_runs.run) run = ~uint64_t(0);
    written_runs.next = 0;
    // A transfer within the fast page that went on, with a new run of marks at a: what the
    // fused transfer remembers of the run it closed. loop_marks_at closes a run found in
    // written_runs or held by the written-run record itself, and leaves the rest to close_run,
    // which keeps it short.
    auto close_run = [&](uint32_t a) __attribute__((noinline)) {
        const InterpPendingMarks m = pending_marks_now();
        const uint32_t drops = g_dirty_ram_marks.g_dirty_ram_marks_drops;
        if (m.from == m.to + 4u && page_marks) {
            // Nothing pending (a store into the page dropped the run): begin_marks would write
            // nothing and keep no written run, only start the new one.
            g_dirty_ram_marks.g_interp_marks = {page_phys, a, a - 4};
            if (a != m.to + 4u) loop_marks = {m.from, m.to, drops};
            return;
        }
        begin_marks(a);
        if (a == m.to + 4u) return;  // a branch not taken closes no run
        loop_marks = {m.from, m.to, drops};
        if (m.page != page_phys) return;
        const uint32_t i = written_runs.next++ & 3u;
        std::memcpy(&written_runs.run[i], &m.from, 8);
        written_runs.drops[i] = drops;
    };
    auto loop_marks_at = [&](uint32_t a) __attribute__((noinline)) {
        InterpPendingMarks& m = g_dirty_ram_marks.g_interp_marks;
        const uint32_t drops = g_dirty_ram_marks.g_dirty_ram_marks_drops;
        if (a != m.to + 4u && m.page == page_phys) {
            // from and to as they lie side by side, put together from the fields (one wide load
            // would wait for the slot's store of to).
            const uint64_t run = uint64_t(m.from) | uint64_t(m.to) << 32;
            static_assert(offsetof(InterpPendingMarks, to) == offsetof(InterpPendingMarks, from) + 4);
            for (uint32_t i = 0; i < 4; ++i)
                if (written_runs.run[i] == run && written_runs.drops[i] == drops) {
                    std::memcpy(&loop_marks.from, &run, 8);
                    loop_marks.drops = drops;
                    m.from = a;
                    m.to = a - 4;
                    return;
                }
            const WrittenRun& l = s_written_run;
            if (m.from == l.from && m.to == l.to && m.page == l.page && page_marks) {
                // The written-run record's run (in one bitmap word): written again from the
                // record where a store dropped its marks, as begin_marks' flush would.
                if ((*l.word & l.mask) != l.mask || !(*l.page_word & l.page_bit)) {
                    *l.word |= l.mask;
                    if (g_dirty_ram_marks.g_interp_exec_page_set != m.page) {
                        *l.page_word |= l.page_bit;
                        g_dirty_ram_marks.g_interp_exec_page_set = m.page;
                    }
                }
                std::memcpy(&loop_marks.from, &run, 8);
                loop_marks.drops = drops;
                m.from = a;
                m.to = a - 4;
                const uint32_t i = written_runs.next++ & 3u;
                written_runs.run[i] = run;
                written_runs.drops[i] = drops;
                return;
            }
        }
        close_run(a);
    };
    // The full transfer to cpu->pc, after n steps: the interrupt pump, the tests that may end
    // the run, the page state and the fused transfer's bounds. Returns kTransferEnded when the run
    // ended (end_run done), else whether it goes on in the fast page. Called from the fast loop
    // as well, where a transfer within its page mostly goes on there.
    auto full_transfer = [&](uint64_t n) __attribute__((always_inline)) -> int {
        // The dispatch-boundary pump. When the check could not act and no run-ending flag
        // is up, only its pump point is noted and the outstanding charges wait for the
        // next slow access, call-out or run end (folding them here could not reach a
        // device service). The modes half of the quiet test holds until the next call-out
        // (settle).
        // The state half as its room (non-zero exactly when the half holds), kept for
        // the fused test below while nothing settles in between.
        const uint32_t room_seq = g_dirty_ram_marks.g_interp_settle_seq;
        uint32_t room = 0;
        bool quiet = !g_irq_delivery.g_rfe_escape_pending && cpu->pc != 0 && (room = interp_irq_quiet_room(cpu)) != 0;
        if (quiet && g_dirty_ram_marks.g_interp_settle_seq != quiet_seq) {
            quiet = !g_scheduler.g_psx_call_bail && interp_irq_quiet_modes();
            if (quiet) quiet_seq = g_dirty_ram_marks.g_interp_settle_seq;
        }
        bool stop;
        if (__builtin_expect(quiet, 1)) {
            g_interp.s_last_dirty_irq_pump_insns = g_interp_counts.g_dirty_ram_insns_run;
            stop = false;
        } else {
            interp_settle_cycles();
            if (g_scheduler.g_psx_call_bail) { end_run(r, n); return kTransferEnded; }
            if (g_irq_delivery.g_rfe_escape_pending) psx_rfe_escape_check(cpu);
            if (cpu->pc == 0) { end_run(r, n); return kTransferEnded; }
            if (interp_irq_quiet(cpu)) {
                g_interp.s_last_dirty_irq_pump_insns = g_interp_counts.g_dirty_ram_insns_run;
                stop = false;
            } else {
                stop = dirty_ram_pump_boundary(cpu, cpu->pc, 1);
            }
        }
        const uint32_t pc = cpu->pc;
        // A target in the page already known to be dirty code outside the kernel area
        // needs neither page test (as for falling through) nor a new page state.
        // fast_page is only ever a page of aligned marks, so the target's alignment is
        // the page's.
        const bool same_page = (pc >> 12) == fast_page && !(pc & 3);
        // With no return address (0), pc == ret is the pc == 0 test.
        if (stop || one_block || pc == 0 || pc == ret ||
            (!same_page && (interp_ram_offset(pc) < 0x10000u || !page_dirty_cached(pc)))) {
            end_run(r, n);  // the dispatcher folds the charges as the run ends
            return kTransferEnded;
        }
        if (g_overlay_loader.g_overlay_loader_live) {
            interp_settle_cycles();
            if (overlay_loader_is_candidate(pc) && overlay_loader_dispatch(cpu, pc)) {
                ++g_interp_counts.g_dirty_ram_native_handoffs;
                // Reached by a jump (a tail call), not a call: native code that returned
                // (pc 0) went back to its ra, where this run's interpreted "jr ra" would go.
                if (cpu->pc == 0) cpu->pc = cpu->gpr[31];
                end_run(r, n);
                return kTransferEnded;
            }
        }
        if (function_hooks_live()) {
            interp_settle_cycles();
            if (g_interp_hook_settings.g_interp_hooks.text_function_entry) g_interp_hook_settings.g_interp_hooks.text_function_entry(cpu, pc);
            if ((g_interp_hook_settings.g_interp_hooks.mod_function_entry && g_interp_hook_settings.g_interp_hooks.mod_function_entry(cpu, pc)) ||
                (g_interp_hook_settings.g_interp_hooks.mod_function_replacement &&
                 g_interp_hook_settings.g_interp_hooks.mod_function_replacement(cpu, pc))) {
                ++g_interp_counts.g_dirty_ram_native_handoffs;
                end_run(r, n);
                return kTransferEnded;
            }
        }
        if ((n & 4095) == 0) {
            interp_settle_cycles();
            debug_server_poll();
            debug_server_wait_if_paused();
        }
        // Hook switches change only in code the interpreter calls out to, and every
        // call-out folds the charges first, so they are read again only after one.
        if (g_dirty_ram_marks.g_interp_settle_seq != hooks_seq) {
            hooks = interp_hooks_live();
            hooks_seq = g_dirty_ram_marks.g_interp_settle_seq;
        }
        if (same_page && n < fused_n_end) {
            // The fast page and the poll block of the last full transfer that went on:
            // of the fast fetch's tests only the hooks can have changed (the guard is
            // farther than fused_n_end), and that bound stands as it was.
            if (hooks) fast_page = 0xFFFFFFFFu;
        } else {
            if (!same_page) enter_page(pc);
            // The guard is more than a page away.
            fast_page = guard_far(n) && fast_fetch_ok() ? page : 0xFFFFFFFFu;
            fused_n_end = std::min<uint64_t>((n | 4095u) + 1u, DIRTY_RAM_GUARD_INSNS - 1024u);
        }
        // A live loader or function hook settled above, so this never holds while one
        // is; they change only where the settle count moves.
        fused_seq = quiet_seq == hooks_seq ? hooks_seq : hooks_seq - 1;
        fl.quiet_read_seq = fused_seq - 1;
        fl.seq_drops = g_dirty_ram_marks.g_dirty_ram_marks_drops;
        fused_room = g_dirty_ram_marks.g_interp_settle_seq == room_seq ? room : interp_irq_quiet_room(cpu);
        loop_marks.from = 1;
        begin_marks(pc);
        return fast_page != 0xFFFFFFFFu ? kTransferFast : kTransferSlow;
    };
    uint32_t w = 0, next = 0;
    int res = 0;
    for (;;) {
        {
            const bool in_page = (pc >> 12) == page;
            if (__builtin_expect(page_host && in_page, 1)) std::memcpy(&w, page_host + (pc & 0xFFCu), 4);
            else w = interp_fetch(cpu, pc);
            if (__builtin_expect(!hooks, 1)) {
                if (__builtin_expect(in_page, 1)) {
                    if (page_marks) g_dirty_ram_marks.g_interp_marks.to = pc;
                } else {
                    interp_mark_executed(pc);
                }
                interp_icache_tag_test(cpu, pc, false);
                res = interp_decoded_step(cpu, pc, w, next);
            } else {
                uint32_t nx = pc + 4;
                res = exec_one_fetched_context(cpu, pc, w, &nx, 0, 0, 0);  // out of line: rare
                next = nx;
            }
        }
        if (res) {
        transfer:
            // Only an instruction that returned 1 can have been unsupported.
            if (__builtin_expect(g_interp_counts.g_unsupported_seen, 0)) {
                if (n == 0) return 0;
                g_interp_counts.g_dirty_ram_last_unsupported_entry = r.target;
                g_interp_counts.g_dirty_ram_last_unsupported_entry_ra = r.entry_ra;
                g_interp_counts.g_dirty_ram_last_unsupported_entry_sp = r.entry_sp;
                g_interp_counts.g_dirty_ram_last_unsupported_insns = n;
                g_interp_counts.g_dirty_ram_last_unsupported_pc = g_interp_counts.g_unsupported_pc;
                g_interp_counts.g_dirty_ram_last_unsupported_insn = g_interp_counts.g_unsupported_insn;
                g_interp_counts.g_dirty_ram_last_unsupported_reason = g_interp_counts.g_unsupported_reason;
                ++g_interp_counts.g_dirty_ram_unsupported_midblock;
                cpu->pc = 0;
                end_run(r, n);
                return 1;
            }
            ++g_interp_counts.g_dirty_ram_insns_run;
            ++n;
            pc = cpu->pc;
            if (!((pc >> 12) == fast_page && !(pc & 3))) goto full_transfer;
            // A transfer into the fast page: the fast loop decides whether its tests let it go on.
            fl.at_transfer = true;
            goto fast;
            {
            full_transfer:
                const int t = full_transfer(n);
                if (t == kTransferEnded) return 1;
                pc = cpu->pc;
                if (t == kTransferFast) goto fast;
            }
        } else {
        fall_through:
            ++g_interp_counts.g_dirty_ram_insns_run;
            ++n;
            // Kept in memory here: otherwise the compiler gives the next PC the register and
            // spills pc, which every fetch and handler reads.
            __asm__("" : "+m"(next));
            // Falling through inside a page already known to be dirty code outside the kernel
            // area and not holding the return address: none of the stop tests below can apply.
            // Nor can the instruction guard: fast_page is set only while it is more than a page
            // of instructions away.
            if (__builtin_expect((next >> 12) == fast_page, 1)) {
                pc = next;
                goto fast;
            }
        fall_leaves_page:
            if (ret && next == ret) {
                cpu->pc = next;
                if (!psx_interrupts_checked_at_current_cycle(next)) pump_at(cpu, next, 2);
                end_run(r, n);
                return 1;
            }
            if (interp_ram_offset(next) < 0x10000u && !dirty_ram_ld_delay_second_pending() &&
                psx_kernel_patch_range_ends_at(next) && psx_kernel_bless_dispatchable(next)) {
                ++g_interp_counts.g_dirty_ram_native_handoffs;
                cpu->pc = next;
                end_run(r, n);
                return 1;
            }
            uint32_t npage = next >> 12;
            if (npage != fast_page) {
                if (!page_dirty_cached(next)) {
                    cpu->pc = next;
                    psx_publish_note(10, next, r.target);
                    pump_at(cpu, next, 3);
                    end_run(r, n);
                    return 1;
                }
                enter_page(next);
                begin_marks(next);
                fast_page = interp_ram_offset(next) >= 0x10000u && guard_far(n) && fast_fetch_ok() ? page : 0xFFFFFFFFu;
            }
            pc = next;
        }
    stepped:
        if (__builtin_expect(n == DIRTY_RAM_GUARD_INSNS, 0)) {
            r.n = n;
            cpu->pc = pc;
            ++g_interp_counts.g_dirty_ram_guard_yields;
            ++g_interp_counts.g_dirty_ram_blocks_run;
            g_interp_counts.g_dirty_ram_last_unsupported_reason = "instruction guard";
            g_interp_counts.g_dirty_ram_last_unsupported_pc = pc;
            g_interp_counts.g_dirty_ram_last_unsupported_insn = interp_fetch(cpu, pc);
            if (r.entry) r.entry->instructions += DIRTY_RAM_GUARD_INSNS;
            g_interp.g_dirty_interp_chain_target = pc;
            if (interp_insns_since_pump() >= 4096) {
                cpu_commit_load_delay(cpu);
                dirty_ram_ld_delay_flush(cpu);
                pump_at(cpu, pc, 4);
            }
            return 1;
        }
        continue;
    fast:
        // pc lies in fast_page: main RAM with marks, no hooks, the guard more than a page away,
        // the return address elsewhere.
        {
            fl.n = n;
            fl.pc = pc;
            if (!interp_load_caches_filled()) interp_fill_load_caches();  // its loads assume them
            const int e = fast_loop(cpu, fl, full_transfer, loop_marks_at);
            fl.at_transfer = false;
            n = fl.n;
            pc = fl.pc;
            next = fl.next;
            switch (e) {
            case kFastLeaves: goto fall_leaves_page;
            case kFastFell: goto fall_through;
            case kFastEnded: return 1;
            case kFastNewPage: goto fast;
            case kFastSlow: goto stepped;
            default: goto transfer;
            }
        }
    }
}

// A run keeps its own marks; a run nested in a call-out of another leaves the outer run's as they
// were (already written: every call-out writes them first).
int interpret(RunCtx& r) {
    dirty_ram_flush_interp_marks();
    const InterpPendingMarks outer = g_dirty_ram_marks.g_interp_marks;
    g_dirty_ram_marks.g_interp_marks.page = 0xFFFFFFFFu;
    const int res = interpret_run(r);
    dirty_ram_flush_interp_marks();
    g_dirty_ram_marks.g_interp_marks = outer;
    return res;
}

}  // namespace

int dirty_ram_interp_is_active(void) { return g_interp.g_dirty_interp_active; }
int psx_exec_phase(void) { return g_cpu_state.g_exec_phase; }

DirtyRamPcEntry* dirty_ram_pc_table_find(uint32_t phys) {
    uint32_t h = phys * 0x9E3779B1u;
    for (uint32_t i = 0; i < 128; ++i) {
        DirtyRamPcEntry* e = &g_interp_pc_table.g_dirty_ram_pc_table[(h + i) & 0x3FFFFu];
        if (e->address == phys) return e;
        if (e->address == 0) return nullptr;
    }
    return nullptr;
}

int is_local_dirty_target(uint32_t target) {
    return interp_is_ram(target) && interp_ram_offset(target) > 0xFFFFu && dirty_ram_is_dirty(target);
}

int dirty_ram_dispatch(CPUState* cpu, uint32_t target, uint32_t ret) {
    if (!s.rec_guard && g_scheduler.g_psx_dispatch_depth > recursion_limit()) {
        s.rec_guard = 1;
        psx_fatal_halt(kRecursionText);
    }
    fntrace_maybe_mark_game_started(cpu, target);
    const int saved_active = g_interp.g_dirty_interp_active, saved_phase = g_cpu_state.g_exec_phase;
    g_interp.g_dirty_interp_active = 1;
    g_cpu_state.g_exec_phase = 1;
    struct Restore {
        int a, p;
        ~Restore() { g_interp.g_dirty_interp_active = a; g_cpu_state.g_exec_phase = p; }
    } restore{saved_active, saved_phase};
    if (target == 0x8001A954u || target == 0x80046264u) dirty_ram_reentry_probe_note(target);

    const uint32_t phys = target & 0x1FFFFFFFu;
    RunCtx r{cpu, target, ret, nullptr, 0, cpu->gpr[31], cpu->gpr[29]};
    const bool in_span = g_interp.s_span_hi && interp_in_span(phys) && target != PSX_EXCEPTION_SENTINEL;

    auto finish = [&](bool exit_pump) -> int {
        if (cpu->pc == 0) {
            if (g_interp_counts.g_pczero_count++ == 0) {
                g_interp_counts.g_pczero_addr = target;
                g_interp_counts.g_pczero_ra = cpu->gpr[31];
                g_interp_counts.g_pczero_in_exc = psx_get_in_exception();
                g_interp_counts.g_pczero_async_rfe = g_traps.g_async_rfe_resume_pc;
                g_interp_counts.g_pczero_dirty_safe = g_interp.g_dirty_safe_resume_pc;
            }
        }
        if (exit_pump && interp_insns_since_pump() > 4095) {
            ++g_interp_counts.g_dirty_pump_count;
            uint32_t pc = cpu->pc;
            pump_at(cpu, pc, 6);
        }
        interp_settle_cycles();
        return 1;
    };

    if (!in_span) {
        if (target == PSX_EXCEPTION_SENTINEL) {
            ++g_interp_counts.g_sentinel_reach_dirty;
            int in_exc = psx_get_in_exception();
            if (!in_exc) ++g_interp_counts.g_sentinel_reach_traps;
            cpu->pc = 0;
            g_interp_counts.g_sentinel_reach_async = g_traps.g_async_rfe_resume_pc;
            if (in_exc) psx_exception_longjmp();
            if (g_traps.g_async_rfe_resume_pc) {
                cpu->pc = g_traps.g_async_rfe_resume_pc;
                ++g_interp_counts.g_async_rfe_fire_count;
                return finish(true);
            }
            return finish(true);
        }
        if (overlay_loader_dispatch(cpu, target)) return finish(false);
        bool dirty = dirty_ram_is_dirty(target);
        if (!dirty) {
            uint32_t off = interp_ram_offset(target);
            if (!interp_is_ram(target) || off >= g_ram_geometry.g_psx_ram_size || off < g_exe_text_bounds.g_overlay_region_floor) return 0;
            if (!dirty_ram_word_looks_decodable(interp_fetch(cpu, target))) return 0;
            dirty_ram_mark_executable_range(off, 4);
        }
        if (phys >= g_exe_text_bounds.g_overlay_region_floor || phys < 0x10000u || dirty) ++g_interp_counts.g_dirty_window_dispatches;
        g_interp_counts.g_unsupported_seen = 0;
        if (g_interp_hook_settings.g_interp_hooks.text_function_entry) g_interp_hook_settings.g_interp_hooks.text_function_entry(cpu, target);
        if (g_interp_hook_settings.g_interp_hooks.mod_function_entry && g_interp_hook_settings.g_interp_hooks.mod_function_entry(cpu, target)) return finish(false);
        if (g_interp_hook_settings.g_interp_hooks.mod_function_replacement && g_interp_hook_settings.g_interp_hooks.mod_function_replacement(cpu, target))
            return finish(false);
        r.entry = table_claim(phys);
        mark_dispatch_bitmaps(target);
        if (r.entry) {
            ++r.entry->dispatches;
            if (target != g_interp.g_dirty_interp_chain_target) {
                ++r.entry->fresh_entries;
                r.entry->resident_crc = psx_overlay_resident_crc_at(target, &r.entry->resident_flag);
                r.entry->entry_ra = cpu->gpr[31];
            }
        }
    }
    g_interp_counts.g_unsupported_seen = 0;

    // Entry poll: deliver before the first instruction when something is waiting, else only on
    // every 64th dispatch.
    g_interp.g_dirty_interp_chain_target = 0;
    if (entry_poll_on()) {
        bool waiting = irq_deliverable_narrow(cpu) || (psx_defer_switch_pending() && !psx_get_in_exception());
        if (interp_entry_poll_tick() || waiting) {
            cpu->pc = target;
            interp_note_pump_point();
            interp_settle_cycles();
            psx_check_interrupts_at(cpu, target);
            if (cpu->pc == 0) cpu->pc = target;
            if ((cpu->pc & 0x1FFFFFFFu) != phys) {
                ++g_interp_counts.g_dirty_ram_blocks_run;
                g_interp.g_dirty_interp_chain_target = cpu->pc;
                return finish(true);
            }
        }
    }
    if (!interpret(r)) {
        interp_settle_cycles();
        return 0;
    }
    return finish(true);
}

int dispatch_nonlocal_call(CPUState* cpu, uint32_t target, uint32_t ret, uint32_t* next_pc) {
    int saved = g_cpu_state.g_exec_phase;
    g_cpu_state.g_exec_phase = 3;
    interp_settle_cycles();
    cpu->pc = 0;
    psx_dispatch_call(cpu, target, ret);
    g_cpu_state.g_exec_phase = saved;
    if (g_scheduler.g_psx_call_bail) { g_interp.g_nl_exit_code = 11; return 1; }
    if (cpu->pc != 0) { g_interp.g_nl_exit_code = 12; return 1; }
    g_interp.g_nl_exit_code = 13;
    cpu->pc = ret;
    interp_note_pump_point();
    if (!psx_interrupts_checked_at_current_cycle(ret)) {
        int saved_site = g_interp.g_cosim_dirty_pump_site;
        uint32_t saved_resume = g_interp.g_dirty_safe_resume_pc;
        g_interp.g_cosim_dirty_pump_site = 5;
        g_interp.g_dirty_safe_resume_pc = ret;
        psx_check_interrupts(cpu);
        g_interp.g_cosim_dirty_pump_site = saved_site;
        g_interp.g_dirty_safe_resume_pc = saved_resume;
        if (g_scheduler.g_psx_call_bail) return 1;
        if (cpu->pc == 0) ++g_interp_counts.g_async_rfe_fire_count;
        else if (cpu->pc != ret) return 1;
    }
    cpu->pc = 0;
    *next_pc = ret;
    return 0;
}

int psx_call_contract(CPUState* cpu, uint32_t ret, uint32_t sp) {
    if (g_scheduler.g_psx_call_bail) {
        if (cpu->pc == ret && cpu->gpr[29] == sp) {
            g_scheduler.g_psx_call_bail = 0;
            cpu->pc = 0;
            ++g_scheduler_counts.g_psx_bail_resolved;
            return 0;
        }
        return 1;
    }
    if (cpu->gpr[29] == sp && cpu->gpr[31] == ret) return 0;
    g_scheduler.g_psx_call_bail = 1;
    ++g_scheduler_counts.g_psx_bail_first;
    psx_bail_record(ret, sp, cpu->gpr[31], cpu->gpr[29]);
    cpu->pc = cpu->gpr[31];
    return 1;
}

void dirty_ram_pc_table_game_load(void) {
    s.pc_table_preload = {g_interp_counts.g_dirty_ram_blocks_run, g_interp_counts.g_dirty_ram_insns_run, g_interp_counts.g_dirty_ram_aborts,
                          g_interp_counts.g_dirty_ram_guard_yields, g_interp_counts.g_dirty_ram_native_handoffs};
}

void dirty_ram_pc_table_preload(void* destination) {
    if (destination) std::memcpy(destination, &s.pc_table_preload, sizeof s.pc_table_preload);
}

void dirty_ram_interp_reset(void) {
    psx_record_reset(g_interp);
    psx_record_reset(g_interp_counts);
    // The entry-point table is 12 MB: only the pages a run wrote are cleared, so a fresh process
    // faults none of it in.
    psx_zero_touched(&g_interp_pc_table, sizeof g_interp_pc_table);
    psx_record_reset(g_interp_cache);
    psx_record_reset(g_interp_decode);
    psx_record_reset(s);
    psx_record_reset(s_written_run);
    g_cpu_state.g_exec_phase = 0;
    std::memset(g_dirty_ram_marks.g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_marks.g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_marks.g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_marks.g_dirty_ram_dispatch_seg_bitmap);
    std::memset(g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_marks.g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_marks.g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_marks.g_dirty_ram_exec_page_bitmap);
    dirty_ram_note_marks_dropped();
    std::memset(g_dirty_ram_marks.g_dirty_ram_dispatch_zero_bitmap, 0, sizeof g_dirty_ram_marks.g_dirty_ram_dispatch_zero_bitmap);
    g_dirty_ram_marks.g_interp_exec_page_set = 0xFFFFFFFFu;
    interp_cpu_reset();
    interp_precise_reset();
    dirty_ram_irq_ambient_resync_after_restore();
    dirty_ram_checkpoint_reset();
    dirty_ram_probes_reset();
    interp_span_reset();
}

const PsxStateRecord* dirty_ram_interp_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("interp", g_interp, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("interp.counts", g_interp_counts, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("interp.pc_table", g_interp_pc_table, PSX_STATE_CACHE),
        PSX_STATE_RECORD("interp.cache", g_interp_cache, PSX_STATE_CACHE),
        PSX_STATE_RECORD("interp.decode", g_interp_decode, PSX_STATE_CACHE),
        PSX_STATE_RECORD("interp.dispatch", s, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("interp.written_run", s_written_run, PSX_STATE_CACHE),
        PSX_STATE_RECORD("interp.hooks", g_interp_hook_settings, PSX_STATE_SETTINGS),
        dirty_ram_checkpoint_record(),
        interp_span_record(),
        interp_probes_record(0),
        interp_probes_record(1),
    };
    if (count) *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
