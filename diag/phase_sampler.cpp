// Phase sampler (see the header). The tables are relaxed atomics: one writer (the sampler), any
// number of readers, no locks and no torn words. The hot tables are allocated with the thread.
#include "diag/phase_sampler.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "core/interrupts.h"
#include "diag/debug_recorders.h"
#include "diag/debug_recorders_internal.h"
#include "exec/dirty_ram_interp.h"
#include "exec/overlay_loader.h"
#include "platform/host_time.h"
#include "platform/lazy_memory.h"

namespace {

using A32 = std::atomic<uint32_t>;
using A64 = std::atomic<uint64_t>;
constexpr auto kRelaxed = std::memory_order_relaxed;

PhaseTables s_tables;
std::atomic<bool> s_started{false};

// A separate load and store is enough with a single writer; a second writing thread would lose
// counts.
void bump(A32& a) { a.store(a.load(kRelaxed) + 1, kRelaxed); }
void bump(A64& a) { a.store(a.load(kRelaxed) + 1, kRelaxed); }

// Open addressing over at most 16 neighbouring slots. Address 0x80010000 starts at slot 0 and
// 0x80010004 at slot 2,481. The mask needs a power-of-two table size, and address 0 marks a free
// slot, so callers must not pass it.
void hot_count(PhaseTables& t, int table, uint32_t addr) {
    const uint32_t h = (addr >> 2) * 0x9E3779B1u;
    for (uint32_t i = 0; i < 16; ++i) {
        PhaseTables::HotSlot& s = t.hot[table].slot((h + i) & (kPhaseHotSlots - 1));
        const uint32_t a = s.addr.load(kRelaxed);
        if (a == addr) {
            bump(s.count);
            return;
        }
        if (a == 0) {
            s.addr.store(addr, kRelaxed);
            s.count.store(1, kRelaxed);
            return;
        }
    }
    // All 16 slots belong to other addresses. Entries are not evicted, so the sample is only
    // counted as dropped.
    bump(t.drops[table]);
}

void phase_sampler_main() {
    for (;;) {
        // The sleep lasts at least a millisecond, so a second holds somewhat fewer than 1,000
        // samples. Read the counts as shares of the bucket's total.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        phase_sampler_sample(s_tables, psx_host_mono_ms(), psx_exec_phase(), overlay_loader_native_inprogress(),
                             g_psx_last_fn_entry.load(kRelaxed), psx_get_in_exception());
    }
}

}  // namespace

PhaseTables& phase_sampler_tables(void) { return s_tables; }

int phase_sampler_start(void) {
    if (s_started.exchange(true)) return 1;
    try {
        // Detached because the loop has no exit and nobody joins it. The constructor throws when
        // no thread can be created.
        std::thread(phase_sampler_main).detach();
    } catch (...) {
        return 0;
    }
    return 1;
}

void phase_sampler_sample(PhaseTables& t, uint64_t tick_ms, int phase, uint32_t native_entry, uint32_t last_fn,
                          int in_exception) {
    const uint64_t second = tick_ms / 1000;
    PhaseTables::Bucket& b = t.buckets[second & (kPhaseBuckets - 1)];
    // Second 130 lands in bucket 2, which second 66 used before, so the counts are cleared on the
    // first sample of a new second. The running totals in the table are kept.
    if (b.second.load(kRelaxed) != second) {
        b.second.store(second, kRelaxed);
        for (A32* c : {&b.total, &b.interp, &b.native, &b.stat, &b.gpu, &b.exc}) c->store(0, kRelaxed);
    }
    bump(b.total);
    bump(t.samples_all);
    switch (phase) {
    case 1: bump(b.interp), bump(t.interp_all); break;
    case 2:
        bump(b.native), bump(t.native_total);
        if (native_entry) hot_count(t, 0, native_entry);
        break;
    case 3:
        bump(b.stat), bump(t.static_total);
        if (last_fn) hot_count(t, 1, last_fn);
        break;
    case 4: bump(b.gpu); break;
    // Other phases raise only the totals, so the four phase counts may add up to less than total.
    default: break;
    }
    // Counted on top of the phase, so exc overlaps the other counts.
    if (in_exception) bump(b.exc);
}

void phase_sampler_bucket(const PhaseTables& t, int index, PhaseBucket* out) {
    const PhaseTables::Bucket& b = t.buckets[index & (kPhaseBuckets - 1)];
    *out = PhaseBucket{b.second.load(kRelaxed), b.total.load(kRelaxed), b.interp.load(kRelaxed), b.native.load(kRelaxed),
                       b.stat.load(kRelaxed),   b.gpu.load(kRelaxed),   b.exc.load(kRelaxed)};
}

// Must use the same hash and probe length as hot_count, or stored addresses would not be found. A
// table without storage gives 0.
uint32_t phase_sampler_hot_count(const PhaseTables& t, int table, uint32_t addr) {
    const PhaseTables::HotSlot* s = t.hot[table & 1].data();
    const uint32_t h = (addr >> 2) * 0x9E3779B1u;
    for (uint32_t i = 0; s && i < 16; ++i) {
        const PhaseTables::HotSlot& e = s[(h + i) & (kPhaseHotSlots - 1)];
        if (e.addr.load(kRelaxed) == addr) return e.count.load(kRelaxed);
    }
    return 0;
}
