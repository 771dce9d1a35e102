// The interpreter's run loop and the dispatch of guest calls that have no compiled function:
// native first, then the interpreter for code in dirty RAM or the overlay region, with the
// entry-point table, the dispatch and execution bitmaps, interrupt pumps at run boundaries and the
// 1,000,000-instruction guard. The run is a loop of named steps over one record (RunLoop); the
// fast page's loop (interp_fast_loop.h) runs inside it. Generated code, BIOS modules, span runs
// and the shadow comparison call it on the emulation thread.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp.h"
#include "exec/interp_exec_inline.h"
#include "exec/interp_fast_loop.h"
#include "exec/interp_threaded.h"
#include "exec/interp_internal.h"
#include "exec/irq_delivery_internal.h"
#include "exec/traps_internal.h"
#include "core/exe_text_bounds.h"
#include "core/game_phase.h"
#include "exec/interp_debug_logs.h"
#include "exec/interp_decode.h"
#include "exec/interp_hooks.h"
#include "exec/overlay_loader_internal.h"
#include "core/dirty_ram.h"
#include "core/kernel_patch_ranges.h"
#include "core/psx_ram_geometry.h"
#include "core/fatal_stop.h"
#include "core/psx_video_timing.h"
#include "exec/exec_hooks.h"
#include "platform/lazy_memory.h"
#include "exec/psx_bios_backend.h"
#include "exec/scheduler_internal.h"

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
    int fp_log_switch = -1;      // the fingerprint log's, likewise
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

// Kept beside the dispatch's other switches so that a dispatch with the log off pays one compare.
bool fp_log_on() {
    if (s.fp_log_switch < 0) s.fp_log_switch = overlay_fp_enabled();
    return s.fp_log_switch != 0;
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
    dirty_ram_dispatch_zero_bitmap()[phys >> 17] &= ~(1u << ((phys >> 12) & 31));
    set_bit(dirty_ram_dispatch_pc_bitmap(), phys);
    int seg = target < 0x20000000u ? 0 : (target >= 0x80000000u && target < 0xA0000000u) ? 1
              : (target >= 0xA0000000u && target < 0xC0000000u) ? 2 : -1;
    if (seg >= 0) set_bit(dirty_ram_dispatch_seg_bitmap() + seg * 65536, phys);
}

int irq_deliverable_narrow(const CPUState* cpu) {
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    return interrupts_pending() && !psx_get_in_exception() && (sr & 1) && (sr & 0x400);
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
    if (page == s.dirty_cache_page && s.dirty_cache_gen == dirty_ram_code_gen()) return s.dirty_cache_answer;
    s.dirty_cache_answer = dirty_ram_is_dirty(pc);
    s.dirty_cache_page = page;
    s.dirty_cache_gen = dirty_ram_code_gen();
    return s.dirty_cache_answer;
}

// The run of marks written last within one bitmap word: a loop writes the same run on every
// pass, and while its bits and its page's bit are still set the write would change nothing. The
// test reads the bitmaps themselves, so any run (a nested one too) may replace the record.
struct WrittenRun {
    uint32_t* word = dirty_ram_exec_pc_bitmap();
    uint32_t* page_word = dirty_ram_exec_page_bitmap();
    uint32_t mask = 1, page_bit = 1, page = 0xFFFFFFFFu, from = 0, to = 0;
};
WrittenRun s_written_run;

// The pending run of marks, field by field: the slot before a transfer has just stored the run's
// end alone, and the wider load a copy of the record compiles to would wait for that store.
inline InterpPendingMarks pending_marks_now() {
    const InterpPendingMarks& m = dirty_ram_interp_marks();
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

// The run loop's named steps: each runs one stretch of the loop and names the one after it.
enum class RunStep {
    kFetch,        // fetch and run the instruction at pc
    kTransfer,     // it transferred control (the next PC in cpu->pc)
    kFellThrough,  // it fell through to next
    kLeavesPage,   // falling through left the fast page, to next
    kStepped,      // pc set: the instruction guard, then the next fetch
    kFast,         // pc lies in the fast page: its loop takes over
    kEnded,        // the run ended (end_run done)
    kRefused,      // the very first instruction was unsupported
};

// The last runs of the fast page that loop_marks_at wrote or found written, with the drop count
// then: while it stands their marks are all still in the bitmaps, so closing one again writes
// nothing (a loop with several exits cycles through a few runs, which the fused transfer's one
// run does not hold). A run that starts at all ones never occurs.
struct WrittenRuns {
    uint64_t run[4] = {~uint64_t(0), ~uint64_t(0), ~uint64_t(0), ~uint64_t(0)};
    uint32_t drops[4];
    uint32_t next = 0;
};

// One run's state beside its PC, its count and the next PC (which the steps take by reference,
// so that they stay in the run loop's registers): the page it is in and what is known of it, the
// fast page, the hook switches and the settle counts they were read at, and the runs of marks
// written lately. The fast page's loop keeps its part in fl and reaches the rest through
// full_transfer and loop_marks_at.
struct RunLoop {
    RunCtx& r;
    CPUState* const cpu;
    const uint32_t ret;
    const bool one_block;  // a kernel-area or span entry: the run ends at its first transfer
    uint32_t page = 0xFFFFFFFFu;
    // `page` while it is known to be dirty code outside the kernel area, else no page.
    uint32_t fast_page = 0xFFFFFFFFu;
    // The fast page's loop keeps its state here. Of `page`, fl.host is its host address while it
    // is main RAM, fl.records its decode records, fl.page_phys its physical number; fl.loop is the
    // run of marks a fused transfer found written last (from 1: none), until the next full
    // transfer or new page, with the count of mark drops it was written under. The settle count
    // at which the last full transfer found the quiet modes and the hook switches as they are now
    // (hooks off) is fl.seq: a transfer within the fast page while it holds needs neither re-read
    // (set only by a transfer that went on, so never while the run is one block). fl.n_end is the
    // count below which that transfer's poll and guard tests still hold: the next multiple of
    // 4,096 (a poll) or the guard's last page, whichever comes first, only ever sooner than the
    // two tests, where the full transfer finds the same; fl.room the pending charge below which
    // its interrupt test still holds.
    FastLoop fl;
    // Execution-bitmap words of `page` while its instructions are marked (RAM, aligned PCs).
    // Marks are written a run of fall-through instructions at a time
    // (dirty_ram_interp_marks()); each instruction only extends the run.
    uint32_t* page_marks = nullptr;
    bool page_fast = false;  // `page` is main RAM with marks
    bool hooks;
    uint32_t hooks_seq, quiet_seq;
    WrittenRuns written_runs;

    explicit RunLoop(RunCtx& run)
        : r(run), cpu(run.cpu), ret(run.ret),
          one_block(interp_ram_offset(run.target) < 0x10000u ||
                    (g_interp.s_span_hi && interp_in_span(run.target & 0x1FFFFFFFu))) {
        hooks = interp_hooks_live();
        hooks_seq = dirty_ram_settle_seq();
        quiet_seq = dirty_ram_settle_seq() - 1;
        fl.seq = dirty_ram_settle_seq() - 1;
        fl.quiet_read_seq = fl.seq - 1;
        fl.seq_drops = dirty_ram_marks_drops();
        dirty_ram_exec_page_set() = 0xFFFFFFFFu;
        interp_sb_forget();  // the record may have changed since the last run
    }

    // The instruction at pc, fetched from the page's host bytes where it lies in them, run by its
    // decode record or, with a per-instruction hook live, by the general decoder.
    __attribute__((always_inline)) RunStep fetch(uint32_t pc, uint32_t& next) {
        const bool in_page = (pc >> 12) == page;
        uint32_t w;
        if (__builtin_expect(fl.host && in_page, 1)) std::memcpy(&w, fl.host + (pc & 0xFFCu), 4);
        else w = interp_fetch(cpu, pc);
        int res;
        if (__builtin_expect(!hooks, 1)) {
            if (__builtin_expect(in_page, 1)) {
                if (page_marks) dirty_ram_interp_marks().to = pc;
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
        return res ? RunStep::kTransfer : RunStep::kFellThrough;
    }

    // A transfer, counted: within the fast page the fast loop decides whether its tests let it
    // go on; elsewhere the full transfer.
    __attribute__((always_inline)) RunStep transferred(uint32_t& pc, uint64_t& n) {
        // Only an instruction that returned 1 can have been unsupported.
        if (__builtin_expect(g_interp_counts.g_unsupported_seen, 0)) return unsupported(n);
        ++g_interp_counts.g_dirty_ram_insns_run;
        ++n;
        pc = cpu->pc;
        if ((pc >> 12) == fast_page && !(pc & 3)) {
            fl.at_transfer = true;
            return RunStep::kFast;
        }
        const int t = full_transfer(n);
        if (t == kTransferEnded) return RunStep::kEnded;
        pc = cpu->pc;
        return t == kTransferFast ? RunStep::kFast : RunStep::kStepped;
    }

    // An unsupported instruction: the dispatch is refused where it was the first, else the run
    // ends before it with its report.
    __attribute__((noinline)) RunStep unsupported(uint64_t n) {
        if (n == 0) return RunStep::kRefused;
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
        return RunStep::kEnded;
    }

    // Falling through inside a page already known to be dirty code outside the kernel area and
    // not holding the return address: none of the stop tests of leaves_page can apply. Nor can
    // the instruction guard: fast_page is set only while it is more than a page of instructions
    // away.
    __attribute__((always_inline)) RunStep fell_through(uint32_t& pc, uint64_t& n, uint32_t& next) {
        ++g_interp_counts.g_dirty_ram_insns_run;
        ++n;
        // Kept in memory here: otherwise the compiler gives the next PC the register and spills
        // pc, which every fetch and handler reads.
        __asm__("" : "+m"(next));
        if (__builtin_expect((next >> 12) == fast_page, 1)) {
            pc = next;
            return RunStep::kFast;
        }
        return RunStep::kLeavesPage;
    }

    // Falling through out of the fast page (or in a slow one): the return address, the kernel
    // area's hand-back and a page that is no longer dirty code end the run; a new page is entered.
    __attribute__((always_inline)) RunStep leaves_page(uint32_t& pc, uint64_t n, uint32_t next) {
        if (ret && next == ret) {
            cpu->pc = next;
            if (!psx_interrupts_checked_at_current_cycle(next)) pump_at(cpu, next, 2);
            end_run(r, n);
            return RunStep::kEnded;
        }
        if (interp_ram_offset(next) < 0x10000u && !dirty_ram_ld_delay_second_pending() &&
            psx_kernel_patch_range_ends_at(next) && psx_kernel_bless_dispatchable(next)) {
            ++g_interp_counts.g_dirty_ram_native_handoffs;
            cpu->pc = next;
            end_run(r, n);
            return RunStep::kEnded;
        }
        if ((next >> 12) != fast_page) {
            if (!page_dirty_cached(next)) {
                cpu->pc = next;
                psx_publish_note(10, next, r.target);
                pump_at(cpu, next, 3);
                end_run(r, n);
                return RunStep::kEnded;
            }
            enter_page(next);
            begin_marks(next);
            fast_page = interp_ram_offset(next) >= 0x10000u && guard_far(n) && fast_fetch_ok() ? page : 0xFFFFFFFFu;
        }
        pc = next;
        return RunStep::kStepped;
    }

    // The instruction guard: a run that reaches it yields (with an interrupt pump when none came
    // for a while).
    __attribute__((always_inline)) RunStep stepped(uint32_t pc, uint64_t n) {
        if (__builtin_expect(n == DIRTY_RAM_GUARD_INSNS, 0)) return guard_yield(pc);
        return RunStep::kFetch;
    }
    __attribute__((noinline)) RunStep guard_yield(uint32_t pc) {
        r.n = DIRTY_RAM_GUARD_INSNS;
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
        return RunStep::kEnded;
    }

    // pc lies in fast_page: main RAM with marks, no hooks, the guard more than a page away, the
    // return address elsewhere. The fast loop runs until the run loop takes over.
    __attribute__((always_inline)) RunStep fast(uint32_t& pc, uint64_t& n, uint32_t& next) {
        fl.n = n;
        fl.pc = pc;
        if (!interp_load_caches_filled()) interp_fill_load_caches();  // its loads assume them
        const int e = psx_icache_active() > 0 ? fast_loop<RunLoop, true>(cpu, fl, *this)
                                               : fast_loop<RunLoop, false>(cpu, fl, *this);
        fl.at_transfer = false;
        n = fl.n;
        pc = fl.pc;
        next = fl.next;
        switch (e) {
        case kFastLeaves: return RunStep::kLeavesPage;
        case kFastFell: return RunStep::kFellThrough;
        case kFastEnded: return RunStep::kEnded;
        case kFastNewPage: return RunStep::kFast;
        case kFastSlow: return RunStep::kStepped;
        default: return RunStep::kTransfer;
        }
    }

    // The page state for a PC in a page not entered yet.
    void enter_page(uint32_t a) {
        fl.loop.from = 1;
        page = a >> 12;
        fl.host = interp_is_ram(a) ? interp_ram() + ((a & 0x1FFFF000u) & psx_ram_mask()) : nullptr;
        const uint32_t phys = a & 0x1FFFFFFFu;
        fl.page_phys = phys >> 12;
        page_marks = phys < psx_ram_size() && !(a & 3) ? &dirty_ram_exec_pc_bitmap()[(phys >> 7) & ~31u] : nullptr;
        page_fast = fl.host && page_marks;
        // Only a page outside the kernel area can be the fast page.
        fl.records = page_fast && phys >= 0x10000u ? interp_code_page(fl.page_phys) : nullptr;
    }

    // Falling through inside a page runs at most 1,024 instructions before a transfer or a new
    // page, where the guard distance is asked again; so the count never passes the guard.
    static bool guard_far(uint64_t count) { return count < DIRTY_RAM_GUARD_INSNS - 1024u; }
    // The page entered last may take the fast fetch (main RAM with marks, no hooks, not the
    // return address's page, so that staying in fast_page never needs the return test): with the
    // kernel-area and guard tests this decides whether it becomes fast_page. Its loads take the
    // load-delay switch as plain (interp_fast_loads_plain).
    bool fast_fetch_ok() const {
        return page_fast && fl.records && !hooks && (ret >> 12) != page && interp_fast_loads_plain();
    }

    // A new run of marks at `a`, in the page entered last.
    __attribute__((always_inline)) void begin_marks(uint32_t a) {
        const InterpPendingMarks m = pending_marks_now();
        // A transfer to the instruction after the run (a branch not taken) only extends it: the
        // marks pending and the marks written are alike to every reader.
        if (a == m.to + 4u && page_marks && m.page == fl.page_phys && (a & 0xFFFu) != 0) return;
        WrittenRun& l = s_written_run;
        const bool written = m.to == l.to && m.from == l.from && m.page == l.page &&
                             (*l.word & l.mask) == l.mask && (*l.page_word & l.page_bit);
        if (!written) {
            dirty_ram_flush_interp_marks();
            const uint32_t lo = (m.from >> 2) & 1023u, hi = (m.to >> 2) & 1023u;
            // The record may hold this run already, its marks since dropped: nothing to change.
            const bool held = m.to == l.to && m.from == l.from && m.page == l.page;
            if (!held && m.page < 2048u && m.from != m.to + 4u && (lo >> 5) == (hi >> 5)) {
                l.word = &dirty_ram_exec_pc_bitmap()[(m.page << 5) | (lo >> 5)];
                l.mask = (0xFFFFFFFFu >> (31 - (hi & 31))) & (0xFFFFFFFFu << (lo & 31));
                l.page_word = &dirty_ram_exec_page_bitmap()[m.page >> 5];
                l.page_bit = 1u << (m.page & 31);
                l.page = m.page;
                l.from = m.from;
                l.to = m.to;
            }
        }
        if (page_marks) {
            dirty_ram_interp_marks() = {fl.page_phys, a, a - 4};
        } else {
            dirty_ram_interp_marks().from = m.to + 4u;
            dirty_ram_interp_marks().page = 0xFFFFFFFFu;
        }
    }

    // A transfer within the fast page that went on, with a new run of marks at a: what the fused
    // transfer remembers of the run it closed. loop_marks_at closes a run found in written_runs
    // or held by the written-run record itself, and leaves the rest to close_run, which keeps it
    // short.
    __attribute__((noinline)) void loop_marks_at(uint32_t a) {
        InterpPendingMarks& m = dirty_ram_interp_marks();
        const uint32_t drops = dirty_ram_marks_drops();
        if (a != m.to + 4u && m.page == fl.page_phys) {
            // from and to as they lie side by side, put together from the fields (one wide load
            // would wait for the slot's store of to).
            const uint64_t run = uint64_t(m.from) | uint64_t(m.to) << 32;
            static_assert(offsetof(InterpPendingMarks, to) == offsetof(InterpPendingMarks, from) + 4);
            for (uint32_t i = 0; i < 4; ++i)
                if (written_runs.run[i] == run && written_runs.drops[i] == drops) {
                    std::memcpy(&fl.loop.from, &run, 8);
                    fl.loop.drops = drops;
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
                    if (dirty_ram_exec_page_set() != m.page) {
                        *l.page_word |= l.page_bit;
                        dirty_ram_store_watch_on(m.page);
                        dirty_ram_exec_page_set() = m.page;
                    }
                }
                std::memcpy(&fl.loop.from, &run, 8);
                fl.loop.drops = drops;
                m.from = a;
                m.to = a - 4;
                const uint32_t i = written_runs.next++ & 3u;
                written_runs.run[i] = run;
                written_runs.drops[i] = drops;
                return;
            }
        }
        close_run(a);
    }
    __attribute__((noinline)) void close_run(uint32_t a) {
        const InterpPendingMarks m = pending_marks_now();
        const uint32_t drops = dirty_ram_marks_drops();
        if (m.from == m.to + 4u && page_marks) {
            // Nothing pending (a store into the page dropped the run): begin_marks would write
            // nothing and keep no written run, only start the new one.
            dirty_ram_interp_marks() = {fl.page_phys, a, a - 4};
            if (a != m.to + 4u) fl.loop = {m.from, m.to, drops};
            return;
        }
        begin_marks(a);
        if (a == m.to + 4u) return;  // a branch not taken closes no run
        fl.loop = {m.from, m.to, drops};
        if (m.page != fl.page_phys) return;
        const uint32_t i = written_runs.next++ & 3u;
        std::memcpy(&written_runs.run[i], &m.from, 8);
        written_runs.drops[i] = drops;
    }

    // The full transfer to cpu->pc, after n steps: the interrupt pump, the tests that may end the
    // run, the page state and the fused transfer's bounds. Returns kTransferEnded when the run
    // ended (end_run done), else whether it goes on in the fast page. Called from the fast loop
    // as well, where a transfer within its page mostly goes on there.
    __attribute__((always_inline)) int full_transfer(uint64_t n) {
        // The dispatch-boundary pump. When the check could not act and no run-ending flag is up,
        // only its pump point is noted and the outstanding charges wait for the next slow access,
        // call-out or run end (folding them here could not reach a device service). The modes
        // half of the quiet test holds until the next call-out (settle).
        // The state half as its room (non-zero exactly when the half holds), kept for the fused
        // test below while nothing settles in between.
        const uint32_t room_seq = dirty_ram_settle_seq();
        uint32_t room = 0;
        bool quiet = !g_irq_delivery.g_rfe_escape_pending && cpu->pc != 0 && (room = interp_irq_quiet_room(cpu)) != 0;
        if (quiet && dirty_ram_settle_seq() != quiet_seq) {
            quiet = !g_scheduler.g_psx_call_bail && interp_irq_quiet_modes();
            if (quiet) quiet_seq = dirty_ram_settle_seq();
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
        // A target in the page already known to be dirty code outside the kernel area needs
        // neither page test (as for falling through) nor a new page state. fast_page is only ever
        // a page of aligned marks, so the target's alignment is the page's.
        const bool same_page = (pc >> 12) == fast_page && !(pc & 3);
        // With no return address (0), pc == ret is the pc == 0 test.
        if (stop || one_block || pc == 0 || pc == ret ||
            (!same_page && (interp_ram_offset(pc) < 0x10000u || !page_dirty_cached(pc)))) {
            end_run(r, n);  // the dispatcher folds the charges as the run ends
            return kTransferEnded;
        }
        if (g_overlay_loader.g_overlay_loader_live && target_taken_native(pc)) {
            end_run(r, n);
            return kTransferEnded;
        }
        if (function_hooks_live() && target_taken_by_hook(pc)) {
            end_run(r, n);
            return kTransferEnded;
        }
        if ((n & 4095) == 0) {
            interp_settle_cycles();
            debug_server_poll();
            debug_server_wait_if_paused();
        }
        // Hook switches change only in code the interpreter calls out to, and every call-out
        // folds the charges first, so they are read again only after one.
        if (dirty_ram_settle_seq() != hooks_seq) {
            hooks = interp_hooks_live();
            hooks_seq = dirty_ram_settle_seq();
        }
        if (same_page && n < fl.n_end) {
            // The fast page and the poll block of the last full transfer that went on: of the
            // fast fetch's tests only the hooks can have changed (the guard is farther than
            // fl.n_end), and that bound stands as it was.
            if (hooks) fast_page = 0xFFFFFFFFu;
        } else {
            if (!same_page) enter_page(pc);
            // The guard is more than a page away.
            fast_page = guard_far(n) && fast_fetch_ok() ? page : 0xFFFFFFFFu;
            fl.n_end = std::min<uint64_t>((n | 4095u) + 1u, DIRTY_RAM_GUARD_INSNS - 1024u);
        }
        // A live loader or function hook settled above, so this never holds while one is; they
        // change only where the settle count moves.
        fl.seq = quiet_seq == hooks_seq ? hooks_seq : hooks_seq - 1;
        fl.quiet_read_seq = fl.seq - 1;
        fl.seq_drops = dirty_ram_marks_drops();
        fl.room = dirty_ram_settle_seq() == room_seq ? room : interp_irq_quiet_room(cpu);
        fl.loop.from = 1;
        begin_marks(pc);
        return fast_page != 0xFFFFFFFFu ? kTransferFast : kTransferSlow;
    }

    // A live loader's native code for the target, which then ran (counted).
    bool target_taken_native(uint32_t pc) {
        interp_settle_cycles();
        if (!overlay_loader_is_candidate(pc) || !overlay_loader_dispatch(cpu, pc)) return false;
        ++g_interp_counts.g_dirty_ram_native_handoffs;
        // Reached by a jump (a tail call), not a call: native code that returned (pc 0) went back
        // to its ra, where this run's interpreted "jr ra" would go.
        if (cpu->pc == 0) cpu->pc = cpu->gpr[31];
        return true;
    }
    // The function hooks offered the target; true where a mod's entry or replacement took it.
    bool target_taken_by_hook(uint32_t pc) {
        interp_settle_cycles();
        const auto& h = g_interp_hook_settings.g_interp_hooks;
        if (h.text_function_entry) h.text_function_entry(cpu, pc);
        if ((h.mod_function_entry && h.mod_function_entry(cpu, pc)) ||
            (h.mod_function_replacement && h.mod_function_replacement(cpu, pc))) {
            ++g_interp_counts.g_dirty_ram_native_handoffs;
            return true;
        }
        return false;
    }
};

// Step 9 of a dispatch: interpret from the target until control leaves this code, one named step
// after another. Returns 0 when the very first instruction was unsupported (the dispatch is
// refused).
int interpret_run(RunCtx& r) {
    RunLoop run(r);
    uint32_t pc = r.target, next = 0;
    uint64_t n = r.n;  // kept out of memory in the loop; end_run stores it
    RunStep step = RunStep::kFetch;
    for (;;) {
        switch (step) {
        case RunStep::kFetch: step = run.fetch(pc, next); break;
        case RunStep::kTransfer: step = run.transferred(pc, n); break;
        case RunStep::kFellThrough: step = run.fell_through(pc, n, next); break;
        case RunStep::kLeavesPage: step = run.leaves_page(pc, n, next); break;
        case RunStep::kStepped: step = run.stepped(pc, n); break;
        case RunStep::kFast: step = run.fast(pc, n, next); break;
        case RunStep::kEnded: return 1;
        case RunStep::kRefused: return 0;
        }
    }
}

// A run keeps its own marks; a run nested in a call-out of another leaves the outer run's as they
// were (already written: every call-out writes them first).
int interpret(RunCtx& r) {
    dirty_ram_flush_interp_marks();
    const InterpPendingMarks outer = dirty_ram_interp_marks();
    dirty_ram_interp_marks().page = 0xFFFFFFFFu;
    const int res = interpret_run(r);
    dirty_ram_flush_interp_marks();
    dirty_ram_interp_marks() = outer;
    return res;
}

}  // namespace

int dirty_ram_interp_is_active(void) { return g_interp.g_dirty_interp_active; }
int psx_exec_phase(void) { return cpu_exec_phase(); }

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
    // The debug server's instruction freeze: the nth dispatch to the armed address stops the
    // instruction log and the function-entry ring, so what led there stays to be read.
    InterpDebugLogs& freeze = g_interp_debug;
    if (freeze.g_insn_freeze_addr && (target & 0x1FFFFFFFu) == freeze.g_insn_freeze_addr &&
        ++freeze.g_insn_freeze_count == freeze.g_insn_freeze_nth)
        g_interp_counts.g_insn_log_frozen = 1;
    const int saved_active = g_interp.g_dirty_interp_active, saved_phase = cpu_exec_phase();
    g_interp.g_dirty_interp_active = 1;
    cpu_set_exec_phase(1);
    struct Restore {
        int a, p;
        ~Restore() { g_interp.g_dirty_interp_active = a; cpu_set_exec_phase(p); }
    } restore{saved_active, saved_phase};
    if (target == 0x8001A954u || target == 0x80046264u) dirty_ram_reentry_probe_note(target);

    const uint32_t phys = target & 0x1FFFFFFFu;
    RunCtx r{cpu, target, ret, nullptr, 0, cpu->gpr[31], cpu->gpr[29]};
    const bool in_span = g_interp.s_span_hi && interp_in_span(phys) && target != PSX_EXCEPTION_SENTINEL;
    bool fp_logged = false;
    uint32_t fp_in[34];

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
        // A call a compiled module covers is fingerprinted, whether it runs natively or (the
        // module declining) interpreted; the game's own clean text is not.
        fp_logged = fp_log_on() && !(phys >= 0x10000u && phys < exe_text_floor() && !dirty_ram_is_dirty(target)) &&
                    overlay_loader_is_candidate(target);
        if (fp_logged) overlay_regs_snap(fp_in, cpu);
        if (overlay_loader_dispatch(cpu, target)) {
            if (fp_logged) overlay_fp_log(target, fp_in, cpu, 1);
            return finish(false);
        }
        bool dirty = dirty_ram_is_dirty(target);
        if (!dirty) {
            uint32_t off = interp_ram_offset(target);
            if (!interp_is_ram(target) || off >= psx_ram_size() || off < exe_text_floor()) return 0;
            if (!dirty_ram_word_looks_decodable(interp_fetch(cpu, target))) return 0;
            dirty_ram_mark_executable_range(off, 4);
        }
        if (phys >= exe_text_floor() || phys < 0x10000u || dirty) ++g_interp_counts.g_dirty_window_dispatches;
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
    if (fp_logged) overlay_fp_log(target, fp_in, cpu, 0);
    return finish(true);
}

int dispatch_nonlocal_call(CPUState* cpu, uint32_t target, uint32_t ret, uint32_t* next_pc) {
    int saved = cpu_exec_phase();
    cpu_set_exec_phase(3);
    interp_settle_cycles();
    cpu->pc = 0;
    psx_dispatch_call(cpu, target, ret);
    cpu_set_exec_phase(saved);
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
    if (auto* hook = g_interp_hook_settings.g_game_load_hook) hook(g_interp_pc_table.g_dirty_ram_pc_table, DIRTY_RAM_PC_TABLE_SIZE);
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
    cpu_set_exec_phase(0);
    dirty_ram_forget_all_marks();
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
