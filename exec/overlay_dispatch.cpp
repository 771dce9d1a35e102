// Native dispatch into compiled code: the segment dispatch with its miss reasons and negative
// cache, the native call with its nesting, flush and phase bookkeeping, the interrupt check
// points and the cycle charge that native code calls, and the native execution switches.
// Emulation thread only; native code calls back into here on the same thread and may nest.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/dirty_ram.h"
#include "core/exe_text_bounds.h"
#include "core/interrupts.h"
#include "core/memory_hooks.h"
#include "core/psx_cycles.h"
#include "core/psx_cycle_scale.h"
#include "exec/irq_delivery.h"
#include "exec/overlay_internal.h"
#include "platform/host_time.h"

namespace ovl {

namespace {

// The entry in progress as another thread may read it: the loader itself is the emulation
// thread's alone (and may not be made yet).
std::atomic<uint32_t> s_native_entry_now{0};

// Nonzero when at least one interrupt source is both raised and unmasked; only the low eleven bits
// count.
uint32_t pending_enabled() { return interrupts_stat() & interrupts_mask() & 0x7FFu; }

// The caller passes an address already masked with 0x1FFFFFFF, the form in which the list is
// stored.
bool on_block_list(uint32_t p) {
    const Loader& g = L();
    for (int i = 0; i < g.block_n; ++i)
        if (g.block[i] == p) return true;
    return false;
}

// Off unless the variable starts with 1, Y or y. It is read once, so a later change to the
// environment has no effect.
bool unit_irq_defer() {
    static const int v = [] {
        const char* e = std::getenv("PSX_OVERLAY_UNIT_IRQ_DEFER");
        return e && (e[0] == '1' || e[0] == 'Y' || e[0] == 'y');
    }();
    return v;
}

// Steps 1 to 3 of a check point; true when the check goes on to delivery.
bool ci_gate() {
    Loader& g = L();
    if (unit_irq_defer() && g.call_unit_depth > 0) {
        ++g.ci_unit;
        return false;
    }
    auto suppressed = [&] {
        ++g.ci_supp;
        ++g.irq_suppressed;
        return false;
    };
    if (g_shadow_active) return suppressed();
    // With a limit of 4, calls 1 to 3 are suppressed and the 4th goes on; a limit of 0 suppresses
    // every call and leaves irq_calls alone.
    if (g.irq_suppress && (g.irq_ratelimit == 0 || (++g.irq_calls % g.irq_ratelimit) != 0)) return suppressed();
    const uint32_t pending = pending_enabled();
    // Holds back only when bit 2 is the sole pending source; with another source beside it the
    // check goes on.
    if (g.irq_no_cdrom && pending == 4) return suppressed();
    if (g.irq_budget) {
        const uint64_t now = psx_get_cycle_count();
        // All ones means no earlier check. With a budget of 1000 and the last check at 5000, a
        // call at 5600 is suppressed and leaves the mark at 5000, so one at 6000 passes.
        if (g.irq_last_check != ~0ull && now - g.irq_last_check < g.irq_budget) return suppressed();
        g.irq_last_check = now;
    }
    return true;
}

bool ci_deliverable(CPUState* cpu) {
    Loader& g = L();
    if (!pending_enabled()) {
        ++g.ci_none;
        return false;
    }
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    // Delivery needs both the global enable (bit 0) and the mask bit of the hardware interrupt
    // line (bit 10).
    if (!(sr & 1) || !(sr & 0x400)) {
        ++g.ci_sr;
        return false;
    }
    if (!psx_interrupt_delivery_needed(cpu)) {
        ++g.ci_deliv;
        return false;
    }
    ++g.ci_enter;
    return true;
}

// Runs f with the CD-ROM bit hidden from the status register if deferral is on. The choice is made
// before f runs, so the bit is put back only if it was taken away here.
template <typename F>
void deliver(F&& f) {
    Loader& g = L();
    const bool defer = g.irq_defer_cdrom && (interrupts_stat() & 4);
    if (defer) interrupts_set_stat(interrupts_stat() & (~4u));
    f();
    if (defer) interrupts_set_stat(interrupts_stat() | (4u));
}

// Shares irq_last_check with ci_gate, so a check point that passed within the budget also holds
// this one back, and the reverse.
void post_pump(CPUState* cpu) {
    Loader& g = L();
    if (!g.irq_post_pump || g_shadow_active) return;
    if (g.irq_budget) {
        const uint64_t now = psx_get_cycle_count();
        if (g.irq_last_check != ~0ull && now - g.irq_last_check < g.irq_budget) {
            ++g.ci_supp;
            ++g.irq_suppressed;
            return;
        }
        g.irq_last_check = now;
    }
    if (cpu->pc) psx_check_interrupts_at(cpu, cpu->pc);
    else psx_check_interrupts(cpu);
}

// Returns 1 when native code ran, else 0 with the cause in reason. The first round searches the
// known candidates; if none settles the matter, one region load is tried and the second round
// searches again.
int segment_dispatch(CPUState* cpu, uint32_t a, int* reason, bool* loaded_any) {
    Loader& g = L();
    const uint32_t p = a & 0x1FFFFFFFu;
    // True for the first 64 KB in any segment: 0x80001234 is kernel, 0x80010000 is not.
    const bool kernel = (a & 0x1FFF0000u) == 0;
    const uint32_t floor = exe_text_floor();
    if (p < 0x800000u && page_backed_off(p) && !kernel && p < floor && !dirty_ram_is_dirty(a)) return *reason = 9, 0;
    if (tier_held()) {
        // The answer is dropped: a held tier refuses the entry whatever it says.
        tier_native_allowed(p);
        return *reason = 5, 0;
    }
    const uint32_t seg = a & 0xE0000000u;
    // Lets through the segments at 0x00000000, 0x80000000 and 0xA0000000 only.
    if ((a & 0x60000000u) && seg != 0xA0000000u) return *reason = 3, 0;
    const bool window = lazy_load_window_contains(a);
    // Direct-mapped by word address, so 0x80010000 and 0x80020000 share slot 0 and the full
    // address must be compared. A change in any of the three generations makes an entry stale
    // without the table being cleared.
    MissSlot& ms = g.miss[(a >> 2) & 0x3FFFu];
    if (window && ms.addr == a && ms.code_gen == dirty_ram_code_gen() && ms.watch_gen == g.watch_gen &&
        ms.loader_gen == g.loader_gen)
        return *reason = 0, 0;
    for (int round = 0; round < 2; ++round) {
        bool found_any = false;
        for (int ci = find_candidate_chain(p); ci >= 0; ci = g.cands[size_t(ci)].next) {
            OverlayCandidate& c = g.cands[size_t(ci)];
            // The chain is keyed by physical address alone, so candidates of other segments turn
            // up in it and are passed over.
            if (c.segment != seg || c.state == 2) continue;
            found_any = true;
            // A candidate that fails validation still counts as found, which turns the final miss
            // reason from 1 into 2.
            if (!validate_candidate(ci, seg, true)) continue;
            if (c.device_touch) return *reason = 4, 0;
            // Without a chosen diff address, a candidate is compared only until it has 32 passes;
            // after that it runs natively like the others.
            if (g.diff_mode && cand_selected_for_diff(ci) && !kernel && !g_shadow_active && (g.diff_addr || c.diff_passes < 32)) {
                if (psx_get_in_exception()) {
                    ++g.shadow_interior_gated;
                    return *reason = 6, 0;
                }
                return run_shadow_diff(cpu, ci, a) ? 1 : (*reason = 1, 0);
            }
            if (!g.native_exec) {
                ++g.would_run;
                return *reason = 5, 0;
            }
            if (on_block_list(p)) {
                ++g.block_hits;
                ++g.would_run;
                return *reason = 5, 0;
            }
            if (!tier_native_allowed(p)) return *reason = 5, 0;
            return native_call(cpu, ci, a, reason);
        }
        if (round == 1 || *loaded_any || !g.active || !window) {
            if (!window) {
                *reason = 3;
                // One bitmap word covers 32 pages of 4 KB, hence the shift by 17: address 0x12000
                // is page 18, bit 18 of word 0.
                const uint32_t page = p >> 12;
                if (p < 0x800000u && p < floor && !dirty_ram_is_dirty(a) && !page_backed_off(p) &&
                    (dirty_ram_text_modified_bitmap_word(p >> 17) & (1u << (page & 31))) && g.page_loads[page] >= modtext_load_limit() &&
                    g.active && lazy_exact_entry_exists(a))
                    *reason = 10;
            } else {
                // Remembers the miss under the current generations; while they hold, the next
                // lookup of this address answers 0 without a search.
                ms = {a, dirty_ram_code_gen(), g.watch_gen, g.loader_gen};
                *reason = found_any ? 2 : 1;
            }
            return 0;
        }
        const uint64_t t0 = psx_host_mono_ns();
        if (!try_load_region_impl(seg, p)) {
            ms = {a, dirty_ram_code_gen(), g.watch_gen, g.loader_gen};
            *reason = found_any ? 2 : 1;
            return 0;
        }
        *loaded_any = true;
        // The load time, turned from nanoseconds into microseconds, is noted against the page only
        // for unmodified text below the floor.
        if (!kernel && p < floor && !dirty_ram_is_dirty(a)) modtext_note_load(p, (psx_host_mono_ns() - t0) / 1000);
    }
    return 0;
}

// Misses are split into kernel (row 1) and other addresses (row 0); the segment counters cover
// only addresses outside 0x80000000.
void count_outcome(uint32_t a, int ran, int reason) {
    Loader& g = L();
    const bool kseg0 = (a & 0xE0000000u) == 0x80000000u;
    if (ran) {
        if (!kseg0) ++g.seg_native;
        return;
    }
    ++g.misses[(a & 0x1FFF0000u) == 0 ? 1 : 0][reason];
    if (!kseg0) ++g.seg_interp;
}

}  // namespace

// Keeps the loader's field and its atomic mirror in step. Relaxed order is enough because readers
// take this one value and infer nothing else from it.
void loader_set_in_progress(Loader& g, uint32_t entry) {
    g.in_progress = entry;
    s_native_entry_now.store(entry, std::memory_order_relaxed);
}

int native_call(CPUState* cpu, int ci, uint32_t a, int* reason) {
    Loader& g = L();
    OverlayCandidate& c = g.cands[size_t(ci)];
    RingSlot& slot = g.ring[g.ring_pos++ % kRingSlots];
    slot = {c.entry, c.crc, uint32_t(host_frame()), ++g.ring_seq, 0};
    const uint32_t saved_progress = g.in_progress;
    loader_set_in_progress(g, c.entry);
    // The counter stops at its maximum and raises the overflow flag instead of wrapping to zero.
    if (g.native_calls == ~0ull) g.tier.overflow = 1;
    else ++g.native_calls;
    // Beyond the cap the depth still grows but no index is stored, so readers must check the depth
    // against kNestCap before indexing nest.
    const bool pushed = g.nest_depth < kNestCap;
    if (pushed) g.nest[g.nest_depth] = ci;
    ++g.nest_depth;
    const bool kernel = (a & 0x1FFF0000u) == 0;
    ++g.native_dispatches;
    if (kernel) ++g.native_dispatches_kernel;
    void (*const saved_flush)(void) = memory_overlay_flush();
    const int saved_phase = cpu_exec_phase();
    // The outer unit's flush must run before its hook is replaced below.
    if (saved_flush) saved_flush();
    memory_set_overlay_flush(c.owner < kOwnerCap ? g.owners[size_t(c.owner)] : nullptr);
    cpu_set_exec_phase(2);
    dirty_ram_note_settle();
    c.native(cpu);
    // Done while the called module's hook is still installed; restoring the outer hook first would
    // flush through the wrong one.
    memory_flush_overlay_cycles();
    cpu_set_exec_phase(saved_phase);
    memory_set_overlay_flush(saved_flush);
    post_pump(cpu);
    // The test guards against overlay_loader_set_native_nesting having lowered the depth during
    // the call.
    if (g.nest_depth > 0) --g.nest_depth;
    loader_set_in_progress(g, saved_progress);
    slot.returned = 1;
    // Set by psx_native_bad_entry during the call. The dispatch counts are taken back and the
    // caller sees a miss; clearing the flag keeps an enclosing native call from failing too.
    if (g.bad_flag) {
        --g.native_dispatches;
        if (kernel) --g.native_dispatches_kernel;
        g.bad_flag = 0;
        *reason = 8;
        return 0;
    }
    return 1;
}

}  // namespace ovl

using namespace ovl;

extern "C" {

int overlay_loader_dispatch(CPUState* cpu, uint32_t target) {
    if (!loader_active()) return 0;
    Loader& g = L();
    int reason = 1;
    bool loaded = false;
    const int ran = segment_dispatch(cpu, target, &reason, &loaded);
    count_outcome(target, ran, reason);
    g.last_reason = ran ? -1 : reason;
    return ran;
}

// On by default, unlike unit_irq_defer: only a value starting with 0, N or n turns it off.
int overlay_unit_defer_enabled(void) {
    static const int v = [] {
        const char* e = std::getenv("PSX_OVERLAY_UNIT_DEFER");
        return !(e && (e[0] == '0' || e[0] == 'N' || e[0] == 'n'));
    }();
    return v;
}

int overlay_loader_call_native(CPUState* cpu, uint32_t target) {
    if (!loader_active()) return 0;
    Loader& g = L();
    if (!g.native_exec) return 0;
    const uint32_t seg = target & 0xE0000000u;
    if ((target & 0x60000000u) && seg != 0xA0000000u) return 0;
    const uint32_t p = target & 0x1FFFFFFFu;
    bool any = false;
    for (int ci = find_candidate_chain(p); ci >= 0 && !any; ci = g.cands[size_t(ci)].next) any = g.cands[size_t(ci)].segment == seg;
    // Targets with neither a candidate nor a lazy entry leave here, before the miss counters and
    // last reason are touched.
    if (!any && !lazy_exact_entry_exists(target)) return 0;
    const bool defer = overlay_unit_defer_enabled();
    // Raised for the whole dispatch so that ci_gate can hold interrupts back inside it; a depth
    // rather than a flag because these calls nest.
    if (defer) ++g.call_unit_depth;
    int reason = 1;
    bool loaded = false;
    const int ran = segment_dispatch(cpu, target, &reason, &loaded);
    count_outcome(target, ran, reason);
    g.last_reason = ran ? -1 : reason;
    if (defer) --g.call_unit_depth;
    return ran;
}

int overlay_loader_is_candidate(uint32_t target) {
    if (!loader_active() || (target & 0x1F800003u)) return 0;
    const Loader& g = L();
    const uint32_t p = target & 0x1FFFFFFFu;
    // One bit per instruction word, 128 bytes to a bitmap word: 0x80010084 is bit 1 of word 513.
    // The mask above rejects unaligned targets and physical addresses from 8 MB up.
    return (g.exact_bitmap[p >> 7] >> ((p >> 2) & 31)) & 1;
}

int overlay_loader_last_miss_reason(void) { return L().last_reason; }

void overlay_ci_wrapper(CPUState* cpu) {
    if (!ci_gate() || !ci_deliverable(cpu)) return;
    deliver([&] { psx_check_interrupts(cpu); });
}

void overlay_ci_at_wrapper(CPUState* cpu, uint32_t pc) {
    if (!ci_gate() || !ci_deliverable(cpu)) return;
    Loader& g = L();
    bool inside = pc == cpu->gpr[31];
    if (!inside && g.nest_depth > 0 && g.nest_depth <= kNestCap) {
        const OverlayCandidate& c = g.cands[size_t(g.nest[g.nest_depth - 1])];
        const uint32_t p = pc & 0x1FFFFFFFu;
        for (int i = 0; i < c.nranges && !inside; ++i) inside = (pc & 0xE0000000u) == c.segment && p >= c.start[i] && p < c.start[i] + c.length[i];
    }
    // The idle-skip note suppression this would bracket has no counter in this build.
    (void)inside;
    deliver([&] { psx_check_interrupts_at(cpu, pc); });
}

void overlay_cpu_charge(uint32_t n) {
    Loader& g = L();
    (void)g;
    // A charge that scales to zero returns before the batch is taken, so the batched cycles stay
    // where they are.
    if (!psx_gcs_unscaled() && (n = psx_gcs_scale(n)) == 0) return;
    uint32_t batch = psx_cycles_take_batch();
    // The sum must fit 32 bits: 0xFFFFFFF0 plus a batch of 0x20 would wrap to 0x10, so the batch
    // is advanced on its own first.
    if (uint64_t(n) + batch > 0xFFFFFFFFull) {
        psx_advance_cycles(batch);
        batch = 0;
    }
    n += batch;
    if (!n) return;
    if (psx_cycles_replay_active() || psx_cycles_step_conservative()) {
        psx_advance_cycles_slow(n);
        return;
    }
    psx_advance_cycles(n);
}

void psx_native_bad_entry(CPUState*, uint32_t owner, uint32_t pc) {
    Loader& g = L();
    ++g.bad_entries;
    g.bad_flag = 1;
    g.bad_owner = int32_t(owner);
    g.bad_pc = pc;
}

void overlay_loader_set_native_exec(int on) {
    Loader& g = L();
    if (tier_held()) {
        // Only refused attempts to switch on are counted.
        if (on) ++g.tier.blocked_flag_changes;
        return;
    }
    g.native_exec = on ? 1 : 0;
}
int overlay_loader_get_native_exec(void) { return L().native_exec; }
int overlay_loader_native_exec(void) { return L().native_exec; }

int overlay_loader_native_block_add(uint32_t addr) {
    Loader& g = L();
    const uint32_t p = addr & 0x1FFFFFFFu;
    // Tested before the limit, so adding a known address succeeds even when the list is full.
    if (on_block_list(p)) return g.block_n;
    if (g.block_n >= 64) return -1;
    g.block[g.block_n++] = p;
    return g.block_n;
}
void overlay_loader_native_block_clear(void) {
    L().block_n = 0;
    L().block_hits = 0;
}
int overlay_loader_native_block_list(uint32_t* out, int max) {
    const Loader& g = L();
    int n = 0;
    for (; n < g.block_n && n < max; ++n) out[n] = g.block[n];
    // Returns the full length, not the number copied: with 5 entries and max 2, two are written
    // and 5 is returned.
    return g.block_n;
}
uint64_t overlay_loader_native_block_hits(void) { return L().block_hits; }

// Asked by every event record and profile sample, and by the phase sampler's thread: a session
// that never made the loader keeps it unmade.
uint32_t overlay_loader_native_inprogress(void) { return ovl::s_native_entry_now.load(std::memory_order_relaxed); }
uint32_t overlay_loader_get_inprogress(void) { return overlay_loader_native_inprogress(); }
void overlay_loader_native_nesting(int* depth, uint32_t* entry) {
    if (depth) *depth = L().nest_depth;
    if (entry) *entry = L().in_progress;
}
void overlay_loader_set_native_nesting(int depth, uint32_t entry) {
    if (depth > kNestCap) return;
    L().nest_depth = depth < 0 ? 0 : depth;
    loader_set_in_progress(L(), entry);
}

// Restarts the rate limit's count; a negative limit becomes 0, which suppresses every check.
int overlay_loader_set_irq_suppress(int on, int ratelimit) {
    Loader& g = L();
    g.irq_calls = 0;
    g.irq_suppressed = 0;
    g.irq_ratelimit = uint32_t(ratelimit < 0 ? 0 : ratelimit);
    g.irq_suppress = on ? 1 : 0;
    return g.irq_suppress;
}

void overlay_loader_clear_lazy_miss(void) {
    Loader& g = L();
    // Makes every remembered miss stale at once, since each slot holds the generation it was
    // recorded under.
    advance_loader_gen();
    g.regions_looked.clear();
}

}  // extern "C"
