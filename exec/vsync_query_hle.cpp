// VSync-wait shortcut. The routine is replayed step by step from a fixed layout, so before it
// runs every instruction word of that layout is compared with guest memory (address plus
// expected word, as at every patch site): a game whose routine differs, or that has overwritten
// it, falls back to running its own code. Emulation thread only.
#include "exec/vsync_query_hle.h"

#include "cdrom/cdrom.h"
#include "exec/dirty_ram_interp.h"
#include "exec/irq_delivery.h"
#include "exec/traps.h"
#include "core/interrupts.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"

#include <stdio.h>

namespace {

// Replays one guest routine on the host, but only after its argument, mode and code have been
// checked. psx_vsync_query_hle_try compares the PC with the configured address and hands over to
// psx_vsync_query_hle_enter, which does the checking, may move the clock forward through
// horizon_jump and then performs the guest's instructions in run_routine. A result of 0 leaves the
// routine for the caller to run, while 1 means it has finished and cpu->pc holds its return
// address. Configuration and flags live in s, statistics in s_counts.
constexpr uint32_t kGpuStatPort = 0x1F801814u;
constexpr uint32_t kTimer1ValuePort = 0x1F801110u;
// The same page is encoded as 0x8009 in the lui words of layout_matches, so the two must change
// together.
constexpr uint32_t kDataPage = 0x80090000u; // the routine's lui of its variables' page

// The lambda adapts a query that takes an argument to the parameterless pointer type. horizon_jump
// refuses 0xFFFFFFFF when it comes back as a distance.
const PsxVsyncHleProbes k_real_probes = {cdrom_load_in_progress, cycles_to_next_event,
                                         [] { return cdrom_cycles_to_irq(0xFFFFFFFFu); }};
// What start-up configured (routine, counters, event-horizon sites) and the probes of the devices
// the shortcut asks; the reset clears the configuration with the rest.
struct VsyncHleState {
    int s_enabled = 1;
    int s_horizon_enabled = 1;
    int s_extra_horizon_enabled = 1;
    int s_horizon_any = 0;
    uint32_t s_cfg_func = 0, s_cfg_counter = 0, s_cfg_gpustat_ptr = 0, s_cfg_timer1_ptr = 0, s_cfg_timer1_cache = 0;
    uint32_t s_horizon_sites[PSX_VSYNC_HLE_MAX_SITES] = {};
    uint32_t s_horizon_n = 0;
    uint32_t s_extra_horizon_sites[PSX_VSYNC_HLE_MAX_SITES] = {};
    uint32_t s_extra_horizon_n = 0;
    PsxVsyncHleProbes s_probes = k_real_probes;
};
VsyncHleState s;
// Calls, shortcuts taken and fallbacks, for reports.
struct VsyncHleCounts {
    uint64_t s_calls = 0, s_handled = 0, s_fallback_mode = 0, s_fallback_diagnostic = 0, s_fallback_layout = 0;
    uint64_t s_horizon_hits = 0, s_horizon_cycles = 0, s_extra_horizon_hits = 0, s_extra_horizon_cycles = 0;
};
VsyncHleCounts s_counts;

bool has_site(const uint32_t* list, uint32_t n, uint32_t pc) {
    for (uint32_t i = 0; i < n; ++i)
        if (list[i] == pc) return true;
    return false;
}

void add_site(uint32_t* list, uint32_t& n, uint32_t pc) {
    // Zero and duplicate addresses are ignored, and so is an address that arrives once the list
    // holds PSX_VSYNC_HLE_MAX_SITES entries; the caller is not told.
    if (pc == 0 || has_site(list, n, pc) || n >= PSX_VSYNC_HLE_MAX_SITES) return;
    list[n++] = pc;
}

// lw rt, lo(var)(base) where base holds kDataPage; false when var is outside its reach.
bool lw_from_page(uint32_t rt, uint32_t base, uint32_t var, uint32_t* word) {
    // The lw offset is a signed 16-bit field, so the difference is taken in 64 bits to keep its
    // sign. With rt and base both 2, var 0x8008FFF0 gives -16 and the word 0x8C42FFF0; var
    // 0x8009ABCD gives 43981, which does not fit.
    int64_t off = (int64_t)var - (int64_t)kDataPage;
    if (off < -32768 || off > 32767) return false;
    *word = 0x8C000000u | (base << 21) | (rt << 16) | ((uint32_t)off & 0xFFFFu);
    return true;
}

// The branch on a0 at P+56 must continue at P+64 for a0 = -1 and must not link.
bool branch_reaches_next_line(uint32_t w) {
    uint32_t op = w >> 26, rs = (w >> 21) & 31u, rt = (w >> 16) & 31u, imm = w & 0xFFFFu;
    // Register 4 is a0. The linking forms of opcode 1 use other rt values than 0 and 1, so the
    // tests below reject them.
    if (rs != 4) return false;
    // A branch target counts from the delay slot: P+60 plus 1 * 4 is P+64. For the forms that -1
    // does not take, the offset is irrelevant, so it is not tested.
    if (op == 1 && rt == 0) return imm == 1;  // bltz: taken
    if (op == 1 && rt == 1) return true;      // bgez: falls through
    if (op == 6 && rt == 0) return imm == 1;  // blez: taken
    if (op == 7 && rt == 0) return true;      // bgtz: falls through
    return false;
}

// Every instruction the replay stands for, compared with guest memory.
bool layout_matches(CPUState* cpu, uint32_t p, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                    uint32_t timer1_cache) {
    if (p & 3u) return false;
    struct Site {
        uint32_t off, word;
    } sites[32];
    uint32_t n = 0;
    uint32_t w;
    // The list below fills 24 of the 32 slots; enlarge the array before adding more than eight
    // words.
    auto add = [&](uint32_t off, uint32_t word) { sites[n++] = Site{off, word}; };
    add(0, 0x3C028009u); // lui v0, 0x8009
    if (!lw_from_page(2, 2, gpustat_ptr, &w)) return false;
    add(4, w);
    add(8, 0x3C038009u); // lui v1, 0x8009
    if (!lw_from_page(3, 3, timer1_ptr, &w)) return false;
    add(12, w);
    add(16, 0x27BDFFE0u); // addiu sp, sp, -32
    add(20, 0xAFBF0018u); // sw ra, 24(sp)
    add(24, 0xAFB10014u); // sw s1, 20(sp)
    add(28, 0xAFB00010u); // sw s0, 16(sp)
    add(32, 0x8C500000u); // lw s0, 0(v0)
    add(36, 0x8C620000u); // lw v0, 0(v1)
    add(40, 0x3C038009u); // lui v1, 0x8009
    if (!lw_from_page(3, 3, timer1_cache, &w)) return false;
    add(44, w);
    add(48, 0x00000000u); // nop
    add(52, 0x00431023u); // subu v0, v0, v1
    // Offset 56 is left out above because several branch encodings are acceptable there; the last
    // line of the function judges that word.
    add(60, 0x3051FFFFu); // andi s1, v0, 0xFFFF
    add(64, 0x3C028009u); // lui v0, 0x8009
    if (!lw_from_page(2, 2, counter, &w)) return false;
    add(68, w);
    // A jump stores only bits 2 to 27 of its target. For p = 0x80012340 the target is 0x80012470
    // and the word 0x0800491C. The top four bits come from the delay slot's address, hence the
    // separate segment test below.
    add(72, 0x08000000u | (((p + 304) >> 2) & 0x03FFFFFFu)); // j P+304
    add(76, 0x00000000u);
    add(304, 0x8FBF0018u); // lw ra, 24(sp)
    add(308, 0x8FB10014u); // lw s1, 20(sp)
    add(312, 0x8FB00010u); // lw s0, 16(sp)
    add(316, 0x27BD0020u); // addiu sp, sp, 32
    add(320, 0x03E00008u); // jr ra
    for (uint32_t i = 0; i < n; ++i)
        if (cpu->read_word(p + sites[i].off) != sites[i].word) return false;
    if (((p + 76) & 0xF0000000u) != ((p + 304) & 0xF0000000u)) return false; // j stays in its segment
    if (cpu->read_word(p + 324) != 0) return false;                         // jr delay slot: nop
    return branch_reaches_next_line(cpu->read_word(p + 56));
}

// Builds the masks that tell the timing model which registers an instruction names, read or
// written: andi s1, v0 passes bits 2 and 17.
constexpr uint32_t bit(uint32_t r) { return 1u << r; }

// The guest address of the replayed store is set before the write, so that the write is attributed
// to that instruction.
void store_word(CPUState* cpu, uint32_t store_pc, uint32_t addr, uint32_t value) {
    memory_set_last_store_pc(store_pc);
    cpu->write_word(addr, value);
}

uint32_t load(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t base) {
    return psx_cyc_load_word_slow(cpu, addr, dest, bit(base));
}

// Moves the clock only during a drive load. cls is 1 for a site in the main list, 2 for one in the
// extra list and 0 for neither. s_horizon_any admits all three, even class 2 with its own flag
// off.
void horizon_jump(uint32_t cls) {
    if (!s.s_horizon_enabled || !s.s_probes.load_in_progress()) return;
    if (!(s.s_horizon_any || cls == 1 || (cls == 2 && s.s_extra_horizon_enabled))) return;
    uint32_t g = s.s_probes.cycles_to_next_event();
    // An event at most 64 cycles away is not worth a jump, so the drive's next interrupt is tried
    // instead. With the event at 40 and the interrupt at 20000, the clock advances by 20000.
    if (g <= 64) {
        g = s.s_probes.cdrom_cycles_to_irq();
        if (g <= 64 || g == 0xFFFFFFFFu) return;
    }
    // A distance outside the limits cancels the jump; it is not clamped to them.
    if (g < PSX_VSYNC_HLE_HORIZON_MIN || g > PSX_VSYNC_HLE_HORIZON_MAX) return;
    psx_advance_cycles(g);
    if (cls == 2) {
        ++s_counts.s_extra_horizon_hits;
        s_counts.s_extra_horizon_cycles += g;
    } else {
        ++s_counts.s_horizon_hits;
        s_counts.s_horizon_cycles += g;
    }
}

// Follows the guest's instruction order, delay slots included, charging fetch and step costs along
// the way. Keep that order when editing: the interrupt checks in between expose registers, stack
// and clock as they stand at that point. The caller must have matched the layout first, as nothing
// is verified here.
void run_routine(CPUState* cpu, uint32_t p, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                 uint32_t timer1_cache) {
    uint32_t* r = cpu->gpr;
    psx_icache_fetch(cpu, p);
    psx_cyc_step(cpu, bit(2));
    // The lui result is written even though the load replaces it, so the register holds the
    // guest's value while the load runs.
    r[2] = kDataPage;
    r[2] = load(cpu, gpustat_ptr, 2, 2);
    psx_cyc_step(cpu, bit(3));
    r[3] = kDataPage;
    r[3] = load(cpu, timer1_ptr, 3, 3);
    psx_icache_fetch(cpu, p + 16);
    psx_cyc_step(cpu, bit(29));
    r[29] -= 32;
    psx_cyc_step(cpu, bit(31) | bit(29));
    store_word(cpu, p + 20, r[29] + 24, r[31]);
    psx_cyc_step(cpu, bit(17) | bit(29));
    store_word(cpu, p + 24, r[29] + 20, r[17]);
    psx_cyc_step(cpu, bit(16) | bit(29));
    store_word(cpu, p + 28, r[29] + 16, r[16]);
    psx_icache_fetch(cpu, p + 32);
    // GPUSTAT and the root counter are modelled by their timing only.
    psx_cyc_load_word_timing_only(cpu, kGpuStatPort, 16, bit(2));
    // The zeros in s0 and v0 do not reach the caller: s0 is restored from the stack at the end,
    // and v0 is overwritten by the counter.
    r[16] = 0;
    psx_cyc_load_word_timing_only(cpu, kTimer1ValuePort, 2, bit(3));
    r[2] = 0;
    psx_cyc_step(cpu, bit(3));
    r[3] = kDataPage;
    r[3] = load(cpu, timer1_cache, 3, 3);
    psx_icache_fetch(cpu, p + 48);
    psx_cyc_step(cpu, bit(0));
    psx_cyc_step(cpu, bit(2) | bit(3));
    // With v0 at zero this is the negated cached value: 0x10 gives 0xFFFFFFF0, and s1 becomes
    // 0xFFF0 below.
    r[2] = r[2] - r[3];
    psx_cyc_step(cpu, bit(4));
    // This is the andi in the branch's delay slot, so it runs before control reaches P+64.
    psx_cyc_step(cpu, bit(2) | bit(17));
    r[17] = r[2] & 0xFFFFu;
    // Interrupts are checked after the branch, after the jump and after the return, each time with
    // the address at which the guest would continue.
    psx_check_interrupts_at(cpu, p + 64);
    psx_icache_fetch(cpu, p + 64);
    psx_cyc_step(cpu, bit(2));
    r[2] = kDataPage;
    // This is the routine's return value. Reading it after the check above means that an update
    // made by a handler there is included.
    r[2] = load(cpu, counter, 2, 2);
    psx_cyc_step(cpu, 0);
    psx_cyc_step(cpu, bit(0));
    psx_check_interrupts_at(cpu, p + 304);
    psx_icache_fetch(cpu, p + 304);
    // The saved registers come back from guest memory, not from host copies, so a change to those
    // stack slots takes effect as it would in the guest.
    r[31] = load(cpu, r[29] + 24, 31, 29);
    r[17] = load(cpu, r[29] + 20, 17, 29);
    r[16] = load(cpu, r[29] + 16, 16, 29);
    psx_cyc_step(cpu, bit(29));
    r[29] += 32;
    psx_icache_fetch(cpu, p + 320);
    psx_cyc_step(cpu, bit(31) | bit(0));
    psx_cyc_step(cpu, bit(0));
    r[0] = 0;
    // The PC is set before the last check so that the return is already complete when an interrupt
    // is considered.
    cpu->pc = r[31];
    psx_check_interrupts_at(cpu, r[31]);
}

} // namespace

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                                   uint32_t timer1_cache) {
    s.s_cfg_func = func;
    s.s_cfg_counter = counter;
    s.s_cfg_gpustat_ptr = gpustat_ptr;
    s.s_cfg_timer1_ptr = timer1_ptr;
    s.s_cfg_timer1_cache = timer1_cache;
}

int psx_vsync_query_hle_try(CPUState* cpu, uint32_t pc) {
    // A zero function address means that nothing is configured, so even a PC of 0 is declined.
    if (s.s_cfg_func == 0 || pc != s.s_cfg_func) return 0;
    return psx_vsync_query_hle_enter(cpu, pc, s.s_cfg_counter, s.s_cfg_gpustat_ptr, s.s_cfg_timer1_ptr, s.s_cfg_timer1_cache);
}

// Works from the addresses passed in and does not consult the configured ones. Each return of 0
// comes before horizon_jump and run_routine, so the caller can still run the guest's routine from
// its start.
int psx_vsync_query_hle_enter(CPUState* cpu, uint32_t pc, uint32_t counter, uint32_t gpustat_ptr,
                              uint32_t timer1_ptr, uint32_t timer1_cache) {
    ++s_counts.s_calls;
    if (!s.s_enabled || cpu->gpr[4] != 0xFFFFFFFFu) {
        ++s_counts.s_fallback_mode;
        return 0;
    }
    if (g_interp.g_precise_mode) {
        ++s_counts.s_fallback_diagnostic;
        return 0;
    }
    // The accessors are tested first because the later conditions call through them. Both pointer
    // variables must hold the expected ports, since run_routine charges its device loads to those
    // fixed addresses.
    if (!cpu->read_word || !cpu->write_word || cpu->read_word(gpustat_ptr) != kGpuStatPort ||
        cpu->read_word(timer1_ptr) != kTimer1ValuePort ||
        !layout_matches(cpu, pc, counter, gpustat_ptr, timer1_ptr, timer1_cache)) {
        ++s_counts.s_fallback_layout;
        return 0;
    }
    ++s_counts.s_handled;
    // Sites are matched by return address, so a registered address is that of the instruction
    // after the call's delay slot: a jal at X is listed as X + 8. An address in both lists counts
    // as class 1.
    uint32_t ra = cpu->gpr[31];
    uint32_t cls = has_site(s.s_horizon_sites, s.s_horizon_n, ra)               ? 1
                   : has_site(s.s_extra_horizon_sites, s.s_extra_horizon_n, ra) ? 2
                                                                            : 0;
    // The jump has to precede the replay, whose interrupt checks and counter read then see the
    // advanced clock.
    horizon_jump(cls);
    run_routine(cpu, pc, counter, gpustat_ptr, timer1_ptr, timer1_cache);
    return 1;
}

void psx_vsync_query_hle_set_enabled(int on) { s.s_enabled = on != 0; }
// This flag governs the whole jump: when it is off, neither the extra sites nor the any-site flag
// has an effect.
void psx_vsync_query_hle_set_horizon_enabled(int on) { s.s_horizon_enabled = on != 0; }
void psx_vsync_query_hle_set_extra_horizon_enabled(int on) { s.s_extra_horizon_enabled = on != 0; }
void psx_vsync_query_hle_set_horizon_any(int on) { s.s_horizon_any = on != 0; }

void psx_vsync_query_hle_add_event_horizon_site(uint32_t pc) { add_site(s.s_horizon_sites, s.s_horizon_n, pc); }
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t pc) {
    add_site(s.s_extra_horizon_sites, s.s_extra_horizon_n, pc);
}

void psx_vsync_query_hle_stats_json(char* buf, int size) {
    // The text is a run of members without enclosing braces, for the caller to place inside an
    // object. snprintf cuts it off if the buffer is too small.
    if (!buf || size <= 0) return;
    snprintf(buf, (size_t)size,
             "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,"
             "\"calls\":%llu,\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,"
             "\"fallback_layout\":%llu,\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,"
             "\"extra_horizon_sites\":%u,\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
             s.s_enabled, s.s_horizon_enabled, s.s_extra_horizon_enabled, s.s_horizon_any, (unsigned long long)s_counts.s_calls,
             (unsigned long long)s_counts.s_handled, (unsigned long long)s_counts.s_fallback_mode,
             (unsigned long long)s_counts.s_fallback_diagnostic, (unsigned long long)s_counts.s_fallback_layout, s.s_horizon_n,
             (unsigned long long)s_counts.s_horizon_hits, (unsigned long long)s_counts.s_horizon_cycles, s.s_extra_horizon_n,
             (unsigned long long)s_counts.s_extra_horizon_hits, (unsigned long long)s_counts.s_extra_horizon_cycles);
}

void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles) {
    if (hits) *hits = s_counts.s_horizon_hits + s_counts.s_extra_horizon_hits;
    if (cycles) *cycles = s_counts.s_horizon_cycles + s_counts.s_extra_horizon_cycles;
}

// The struct is copied, so it need not outlive the call, but all three pointers must be set
// because horizon_jump calls them without a test.
void psx_vsync_query_hle_set_probes(const PsxVsyncHleProbes* probes) { s.s_probes = probes ? *probes : k_real_probes; }

void psx_vsync_query_hle_reset(void) {
    psx_record_reset(s);
    psx_record_reset(s_counts);
    psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
}

const PsxStateRecord* psx_vsync_query_hle_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("vsync_query_hle", s, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("vsync_query_hle.counts", s_counts, PSX_STATE_DIAGNOSTIC),
    };
    // The table is static, so the returned pointer stays valid; count may be null.
    if (count) *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
