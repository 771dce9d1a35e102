// Guest cycle profile (see the header). Written on the emulation thread from the clock's device
// service; read there (export) and by the freeze watchdog's thread (window diversity).
#include "diag/guest_cycle_profile.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/state_contents.h"
#include "core/cpu_state.h"
#include "core/guest_context.h"
#include "diag/crash_trace.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "diag/report_text.h"
#include "exec/dirty_ram_interp.h"
#include "exec/overlay_loader.h"
#include "platform/env_switch.h"
#include "platform/lazy_memory.h"

namespace {

// Keeps the newest samples of guest execution in a ring filled by one thread and readable from
// another. The running total doubles as the next sequence number, and a sample sits at its
// sequence modulo the capacity. The recorder fills the slot first and publishes the new total
// afterwards; readers load the total, check that their sequence is held, copy the slot and check
// again. Installing hands the recorder to the clock, or null when no period is set.
constexpr uint64_t kCapacity = 524288;
// Allocated on its first sample and never freed (the watchdog's thread reads it): a reset
// clears it in place.
PsxLazyArray<DiagAtomicCopy<GuestCycleSample>, kCapacity> s_ring;
std::atomic<uint64_t> s_total{0};

// The first test keeps the unsigned subtraction from wrapping. With a total of 524,290, sequence 2
// is held (524,288 behind) and sequence 1 is gone.
bool held(uint64_t seq, uint64_t total) { return seq < total && total - seq <= kCapacity; }

}  // namespace

uint32_t guest_cycle_profile_install(void) {
    const char* v = psx_env_raw("PSX_GCP_PERIOD");
    uint32_t period = 0;
    // Text that does not start with a number parses to 0, which leaves sampling off.
    if (v && v[0]) period = uint32_t(std::strtoul(v, nullptr, 0));
    psx_cycles_set_sample(period ? guest_cycle_profile_record : nullptr, period);
    return period;
}

void guest_cycle_profile_record(uint64_t cycle, uint32_t weight, uint64_t) {
    // Zeroed first, so ra stays 0 when no CPU is known.
    GuestCycleSample g{};
    g.cycle = cycle;
    g.frame = uint32_t(psx_video_timing_frame_count());
    g.fn = psx_current_function();  // the last function entry logged: dispatch entries set it here
    g.disp = psx_current_function();
    if (const CPUState* cpu = crash_trace_cpu()) g.ra = cpu->gpr[31];
    g.native = overlay_loader_native_inprogress();
    // A weight of 0 counts as 1, so each sample adds to the export's weight sum.
    g.weight = weight ? weight : 1;
    g.phase = uint8_t(psx_exec_phase());
    g.flags = psx_get_in_exception() ? 1 : 0;
    const uint64_t seq = s_total.load(std::memory_order_relaxed);
    s_ring.slot(seq % kCapacity).store(g);
    // Release pairs with the acquire in guest_cycle_profile_total: a reader that sees the new
    // total also sees the slot stored before it.
    s_total.store(seq + 1, std::memory_order_release);
}

uint32_t guest_cycle_profile_period(void) { return psx_cycles_sample_period(); }
uint64_t guest_cycle_profile_total(void) { return s_total.load(std::memory_order_acquire); }
uint64_t guest_cycle_profile_capacity(void) { return kCapacity; }
uint64_t guest_cycle_profile_oldest(void) {
    const uint64_t t = guest_cycle_profile_total();
    // A total of 524,300 gives 12; until the ring has filled, the oldest is 0.
    return t > kCapacity ? t - kCapacity : 0;
}

int guest_cycle_profile_get(uint64_t seq, GuestCycleSample* out) {
    const auto* ring = s_ring.data();
    if (!ring || !out || !held(seq, guest_cycle_profile_total())) return 0;
    *out = ring[seq % kCapacity].load();
    // The writer may have lapped the slot while it was read.
    return held(seq, guest_cycle_profile_total()) ? 1 : 0;
}

int guest_cycle_profile_write_csv(const char* path, uint32_t lo, uint32_t hi, uint64_t* rows, uint64_t* weight_sum) {
    FILE* f = path ? std::fopen(path, "w") : nullptr;
    if (!f) return 0;
    uint64_t n = 0, w = 0;
    std::fputs("seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n", f);
    // The total is loaded again on each pass, so samples added meanwhile are exported too; a
    // sequence no longer held is skipped.
    for (uint64_t seq = guest_cycle_profile_oldest(); seq < guest_cycle_profile_total(); ++seq) {
        GuestCycleSample g;
        if (!guest_cycle_profile_get(seq, &g) || g.frame < lo || g.frame > hi) continue;
        std::fprintf(f, "%llu,%llu,%u,%u,%u,%u,%08X,%08X,%08X,%08X,%08X\n", (unsigned long long)seq,
                     (unsigned long long)g.cycle, g.frame, g.weight, g.phase, g.flags, g.block, g.fn, g.ra, g.native,
                     g.disp);
        ++n;
        w += g.weight;
    }
    // Closing flushes buffered rows, so a late write error shows here; the row and weight sums are
    // handed out even then.
    const bool ok = std::fclose(f) == 0;
    if (rows) *rows = n;
    if (weight_sum) *weight_sum = w;
    return ok ? 1 : 0;
}

void starvation_ring_record(int, uint8_t, uint16_t, uint16_t, const uint32_t*, int) {}
uint64_t starvation_ring_total(void) { return 0; }
int starvation_ring_get(uint64_t, StarvationEntry*) { return 0; }

void guest_cycle_profile_reset(void) {
    // The hook stays installed, so sampling goes on from sequence 0.
    s_ring.clear();
    s_total.store(0);
}

const PsxStateRecord* guest_cycle_profile_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("guest_cycle_profile", s_total, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("guest_cycle_profile.ring", s_ring, PSX_STATE_DIAGNOSTIC),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
