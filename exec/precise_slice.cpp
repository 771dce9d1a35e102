// Precise slices (see precise_slice.h). Without the reference GPU service model a block's
// estimate is its instruction count and the budget the next device event; while the model runs
// the budget is also its next event (or, with PSX_SLICE_GPU_DEADLINE=phase, its raster segment
// end), and a block in low RAM is estimated from its words as PSX_SLICE_BOUND says.
#include "exec/precise_slice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_unit_timing.h"
#include "core/dma_source_machine.h"
#include "core/interrupts.h"
#include "core/psx_ram_geometry.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "exec/dirty_ram_interp.h"
#include "gpu/source_gpu_runtime.h"

static PreciseSliceCounts g_precise_slice;
static int g_psx_precise_slice = 0;
static int g_psx_slice_irq_handoff = 0;
static int g_psx_slice_slot_take = 0;

namespace {

// Assigning a fresh object is how init and reset make the next decision read the environment
// again.
struct SliceSwitches {
    int read = 0;
    int always = 0;
    uint32_t margin = 0;
    int phase = 0;  // PSX_SLICE_GPU_DEADLINE=phase
    int bound = PSX_SLICE_BOUND_WORST;
};
SliceSwitches s_sw;

void read_lazy_switches() {
    if (s_sw.read) return;
    // Latched before the model is checked: if the model is not running at the first decision, its
    // switches keep their defaults until the next init or reset.
    s_sw.read = 1;
    const char* a = std::getenv("PSX_PRECISE_ALWAYS");
    s_sw.always = a && a[0] == '1';
    const char* m = std::getenv("PSX_PRECISE_MARGIN");
    const int v = m && *m ? std::atoi(m) : 0;
    // Negative or unreadable text means no margin.
    s_sw.margin = v > 0 ? uint32_t(v) : 0;
    // The reference model's switches count only when it runs at the first decision.
    if (!source_gpu_runtime_active()) return;
    const char* d = std::getenv("PSX_SLICE_GPU_DEADLINE");
    s_sw.phase = d && std::strcmp(d, "phase") == 0;
    s_sw.bound = psx_slice_bound_mode(std::getenv("PSX_SLICE_BOUND"));
    const char* h = std::getenv("PSX_SLICE_IRQ_HANDOFF");
    // Any value that is set wins over the phase default, so one starting with "0" turns the
    // hand-off off even in phase mode.
    g_psx_slice_irq_handoff = h ? h[0] == '1' : s_sw.phase;
    const char* t = std::getenv("PSX_SLICE_SLOT_TAKE");
    g_psx_slice_slot_take = t && t[0] == '1';
}

// The reference model's horizon: its raster segment end or its next event.
uint32_t reference_budget() {
    // Time is settled and the devices are serviced before either horizon is read, so both are
    // measured from the present cycle.
    psx_cycles_settle();
    psx_devices_service_to_now();
    const uint32_t budget = cycles_to_next_event();
    const int64_t gpu = s_sw.phase ? source_gpu_runtime_cycles_to_slice_deadline() : source_gpu_runtime_cycles_to_event();
    // A negative answer sets no limit. The comparison is made in signed 64 bits, and the GPU can
    // only shorten the budget.
    return gpu >= 0 && gpu < int64_t(budget) ? uint32_t(gpu) : budget;
}

// The MIPS loads LB to LWR (0x20 to 0x26) and LWC2 (0x32). Stores are not counted.
bool is_load(uint32_t w) {
    const uint32_t op = w >> 26;
    return (op >= 0x20 && op <= 0x26) || op == 0x32;
}
bool is_gte_command(uint32_t w) { return (w >> 26) == 0x12 && (w & (1u << 25)); }
// MFC2 or CFC2 into a register other than r0: the block waits on the GTE mid-way.
bool is_gte_read(uint32_t w) { return (w >> 26) == 0x12 && (w & 0x03A00000u) == 0 && ((w >> 16) & 31) != 0; }
// MULT, MULTU, DIV and DIVU, function codes 0x18 to 0x1B.
bool is_muldiv(uint32_t w) { return (w >> 26) == 0 && (w & 0x3F) >= 0x18 && (w & 0x3F) <= 0x1B; }

uint32_t saturate(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v); }

// Misses of the block's first word and of each 16-byte line after it, 7 cycles each; every word
// a miss where the cache cannot be judged.
uint64_t icache_misses(uint32_t start, uint32_t count) {
    // Addresses from 0xA0000000 up bypass the cache, so each word is charged. A block of more than
    // 1024 words is charged the same way instead of being walked.
    if (start > 0x9FFFFFFFu || psx_icache_active() < 0 || count > 1024) return 7ull * count;
    if (psx_icache_active() == 0) return 0;
    const uint32_t end = start + 4 * count;
    uint64_t misses = 0;
    // The first step goes to the next line boundary, later ones advance 16 bytes. Six words from
    // 0x80010008 probe 0x80010008 and 0x80010010, for at most 14 cycles.
    for (uint32_t a = start; a < end; a = (a & ~0xFu) + 16)
        if (psx_icache_tag(a >> 2) != a) misses += 7;
    return misses;
}

}  // namespace

extern "C" {

// The match is exact and case-sensitive; a missing or unknown name falls back to the worst case.
int psx_slice_bound_mode(const char* t) {
    if (!t) return PSX_SLICE_BOUND_WORST;
    if (std::strcmp(t, "nosteal") == 0) return PSX_SLICE_BOUND_NOSTEAL;
    if (std::strcmp(t, "icache") == 0) return PSX_SLICE_BOUND_ICACHE;
    if (std::strcmp(t, "none") == 0) return PSX_SLICE_BOUND_NONE;
    return PSX_SLICE_BOUND_WORST;
}

// Tries the cheapest answer first: a flat bound per word that needs no scan, and a count by
// instruction kind only when that bound does not fit the budget. Apart from the estimate, precise
// reports blocks that read GTE registers while COP2 is enabled.
PsxSliceEstimate psx_slice_estimate(const uint32_t* words, uint32_t start, uint32_t count, int mode, uint32_t budget,
                                    uint64_t stall, int busy, int cop2) {
    PsxSliceEstimate e{0, 0};
    const uint64_t end = uint64_t(start & 0x1FFFFFFFu) + 4ull * count;
    auto reads_gte = [&] {
        for (uint32_t i = 0; i < count; ++i)
            if (is_gte_read(words[i])) return true;
        return false;
    };
    if (mode == PSX_SLICE_BOUND_NONE) {
        if (cop2) {
            // The size tests stand first so that short-circuiting skips the word scan for a block
            // longer than 2 MiB or ending beyond it.
            e.precise = count > 0x80000 || end > 0x200000 || reads_gte();
        }
        return e;
    }
    const bool slow = mode == PSX_SLICE_BOUND_WORST || busy;
    // L is the flat cost of any word, P the extra cost of a load. Both take the higher value in
    // worst mode or while the bus is busy.
    const uint64_t L = slow ? 328 : 128, P = slow ? 240 : 40;
    uint64_t loads = 0, gte = 0, muldiv = 0;
    auto scan = [&] {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t w = words[i];
            if (is_load(w)) loads++;
            if (is_gte_command(w)) gte += psx_gte_cmd_latency(w);
            if (is_muldiv(w)) muldiv++;
        }
    };
    if (mode == PSX_SLICE_BOUND_ICACHE) {
        // Counts every estimate made in this mode; the diagnostic file reports it as "uncached".
        ++g_precise_slice.g_source_cpu_facts_uncached;
        scan();
        // With the bus free, ten words holding two loads and one multiply cost 2 * 40 + 10 + 37 =
        // 127, plus stall and cache misses.
        e.estimate = saturate(loads * P + count + gte + 37 * muldiv + stall + icache_misses(start, count));
        e.precise = cop2 && reads_gte();
        return e;
    }
    const uint64_t worst = stall + uint64_t(count) * L;
    // Ten words in worst mode give 3280. A budget of 5000 accepts that at once; with 3000 the
    // words are scanned, and two loads among them give 80 + 480 = 560.
    if (worst < budget) {
        e.estimate = uint32_t(worst);
        e.precise = cop2 && (count > 0x80000 || end > 0x200000 || reads_gte());
        return e;
    }
    if (count > 0x80000 || end > 0x200000) {
        // The largest value is never below a 32-bit budget, so the caller runs such a block
        // precisely even when COP2 is off.
        e.estimate = 0xFFFFFFFFu;
        e.precise = cop2;
        return e;
    }
    scan();
    e.estimate = saturate(stall + 8ull * count + loads * P + gte + 37 * muldiv);
    e.precise = cop2 && reads_gte();
    return e;
}

// Only the main switch is read here. The others wait for the first slice decision, since some of
// them depend on whether the reference model is running by then.
int psx_precise_slice_init_from_env(void) {
    const char* v = std::getenv("PSX_PRECISE_SLICE");
    g_psx_precise_slice = v && v[0] == '1';
    s_sw = SliceSwitches{};
    g_psx_slice_irq_handoff = g_psx_slice_slot_take = 0;
    return g_psx_precise_slice;
}

int psx_slice_block_impl(CPUState* cpu, uint32_t start, uint32_t count, uint32_t force) {
    // Answers 0 at once when slices are off, while the precise interpreter is already running, or
    // inside an exception.
    if (!g_psx_precise_slice || g_interp.g_precise_mode || psx_get_in_exception()) return 0;
    read_lazy_switches();
    const bool reference = source_gpu_runtime_active() != 0;
    const uint32_t budget = reference ? reference_budget() : cycles_to_next_event();
    const int halted = reference ? dma_cpu_source_halted() : 0;
    // The default bound is one cycle per instruction plus the margin. Forced blocks and those
    // outside the low 2 MiB keep it even under the reference model.
    uint64_t bound64 = uint64_t(s_sw.margin) + count;
    int must = 0;
    if (reference && !force && (start & 0x1FE00000u) == 0) {
        const uint64_t now = psx_get_cycle_count();
        // Each wait is clamped at 0 before they are added, as the subtraction is unsigned. At
        // cycle 100, with the GTE ready at 110 and the multiplier at 105, the stall is 15.
        const uint64_t stall = (cpu->gte_ready_cycle > now ? cpu->gte_ready_cycle - now : 0) +
                               (cpu->muldiv_ready_cycle > now ? cpu->muldiv_ready_cycle - now : 0);
        const uint8_t* ram = psx_ram_storage();
        // Words past the RAM storage (8 MiB) cannot be read: such a block runs precisely.
        if ((start & 0x1FFFFFFFu) + 4ull * count > 0x800000u) {
            // One more than 32 bits can hold, which selects the precise branch below whatever the
            // budget is.
            bound64 = 0x100000000ull;
        } else {
            const uint32_t* words = reinterpret_cast<const uint32_t*>(ram + (start & 0x1FFFFFFCu));
            // A CPU halted by DMA is estimated as if the bus were busy.
            const int busy = dma_source_transfer_active() || halted;
            const PsxSliceEstimate e =
                psx_slice_estimate(words, start, count, s_sw.bound, budget, stall, busy, (cpu->cop0[12] >> 30) & 1);
            bound64 = uint64_t(s_sw.margin) + e.estimate;
            must = e.precise;
        }
    }
    bool precise;
    int deliverable = 0;
    // Decided without asking about interrupts, so the entry is recorded as not deliverable.
    if (bound64 > 0xFFFFFFFFull) {
        g_precise_slice.g_slice_probe_bound = 0xFFFFFFFFu;
        precise = true;
    } else {
        deliverable = precise_irq_deliverable(cpu);
        const uint32_t bound = uint32_t(bound64);
        g_precise_slice.g_slice_probe_pc = start;
        g_precise_slice.g_slice_probe_deadline = budget;
        g_precise_slice.g_slice_probe_bound = bound;
        g_precise_slice.g_slice_probe_cycle = psx_get_cycle_count();
        // A tie goes to the interpreter: a bound of 100 with a budget of 100 runs precisely, and
        // with 101 natively.
        precise = must || force || deliverable || halted || s_sw.always || bound >= budget;
    }
    if (!precise) return 0;
    // Set before the run because psx_run_precise receives only the CPU state, not the start
    // address.
    cpu->pc = start;
    ++g_precise_slice.g_slice_fired;
    g_precise_slice.g_slice_entry_deliverable = deliverable;
    psx_run_precise(cpu);
    return 1;
}

void psx_precise_slice_reset(void) {
    psx_record_reset(g_precise_slice);
    s_sw = SliceSwitches{};
    g_psx_slice_irq_handoff = g_psx_slice_slot_take = 0;
}

// count must not be null. The records point at the live variables, so a new piece of slice state
// needs its own entry here.
const PsxStateRecord* psx_precise_slice_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("precise_slice.switch", g_psx_precise_slice, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("precise_slice.switches", s_sw, PSX_STATE_CACHE),
        PSX_STATE_RECORD("precise_slice.irq_handoff", g_psx_slice_irq_handoff, PSX_STATE_CACHE),
        PSX_STATE_RECORD("precise_slice.slot_take", g_psx_slice_slot_take, PSX_STATE_CACHE),
        PSX_STATE_RECORD("precise_slice.counts", g_precise_slice, PSX_STATE_DIAGNOSTIC),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

void psx_slice_diag_write(const char* directory) {
    if (!directory) return;
    char path[4096];
    const int n = std::snprintf(path, sizeof path, "%s/slice-diag.json", directory);
    // A path that would be cut short is dropped, so no file is written under a truncated name.
    if (n < 0 || n >= int(sizeof path)) return;
    FILE* f = std::fopen(path, "wbe");
    if (!f) return;
    typedef unsigned long long ull;
    // The last_gate values come from the probe fields left by slice decisions, the exit values
    // from the interpreter's own counters. The casts make the 64-bit arguments match %llu.
    std::fprintf(f,
                 "{\n  \"schema\": \"psx-slice-diag-v2\",\n  \"scope\": \"composed counters; legacy phase/deadline histograms not "
                 "collected\",\n  \"precise_slice_enabled\": %d,\n  \"slices_fired\": %llu,\n  \"slice_irqs\": %llu,\n"
                 "  \"interpreted_instructions\": %llu,\n  \"last_gate\": {\"pc\": %u, \"deadline\": %u, \"bound\": %u, \"cycle\": %llu},\n"
                 "  \"last_exit\": {\"pc\": %u, \"reason\": %u, \"iterations\": %u},\n"
                 "  \"block_facts_cache\": {\"hits\": 0, \"fills\": 0, \"uncached\": %llu}\n}\n",
                 g_psx_precise_slice, ull(g_precise_slice.g_slice_fired), ull(g_interp_counts.g_slice_irq_taken),
                 ull(g_interp_counts.g_dirty_ram_insns_run), g_precise_slice.g_slice_probe_pc, g_precise_slice.g_slice_probe_deadline,
                 g_precise_slice.g_slice_probe_bound, ull(g_precise_slice.g_slice_probe_cycle), uint32_t(g_interp_counts.g_slice_exit_pc),
                 uint32_t(g_interp_counts.g_slice_exit_reason), uint32_t(g_interp_counts.g_slice_exit_iter),
                 ull(g_precise_slice.g_source_cpu_facts_uncached));
    std::fclose(f);
}

}  // extern "C"

// The readers of precise_slice.h and the tests' switch.
const PreciseSliceCounts* precise_slice_counts(void) { return &g_precise_slice; }
int psx_slice_irq_handoff(void) { return g_psx_slice_irq_handoff; }
int psx_slice_slot_take(void) { return g_psx_slice_slot_take; }
void psx_slice_set_slot_take(int on) { g_psx_slice_slot_take = on; }
