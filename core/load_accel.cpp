// Instruction and memory charges and the load cost model. Charges keep the common case to one
// addition on the batch or the local accumulator; a batch never grows past the service deadline,
// so folding it can never skip a device event. Loads from device registers are split around the
// read so that the device sees the access at its cycle.
#include "core/load_accel.h"

#include "core/bus_timing_internal.h"
#include "core/dma.h"
#include "core/dma_internal.h"
#include "core/io_dispatch_internal.h"
#include "core/dma_source_machine.h"
#include "core/io_dispatch.h"
#include "core/memory.h"
#include "core/memory_hooks.h"
#include "core/psx_assert.h"
#include "core/psx_clock_queue.h"
#include "core/psx_cycle_scale.h"
#include "core/psx_cycle_scale_internal.h"
#include "core/psx_cycles.h"
#include "core/state_record.h"
#include "platform/env_switch.h"

#include <stdlib.h>
#include <string.h>

static LoadAccelSwitches g_load_accel;

int psx_load_accel_switches_plain(void) { return g_load_accel.g_psx_load_delay == 1 && g_load_accel.s_mmio_wait == 1; }

namespace {

// Interlock countdown of a register; out-of-range indices (a corrupt restored record) hit the sink.
uint8_t& ready(CPUState* cpu, uint32_t reg) { return cpu->load_ready[reg > 32 ? 32 : reg]; }

// The instruction reads or replaces these registers, ending their overlap (r0 never waits).
inline void clear_ready(CPUState* cpu, uint32_t mask) {
    for (mask &= ~1u; mask; mask &= mask - 1) cpu->load_ready[__builtin_ctz(mask)] = 0;
}

// Batch rules shared by the instruction step and the memory charge.
__attribute__((always_inline)) inline void batch_charge(uint32_t n, bool allow_defer) {
    if (allow_defer && g_cycles_scratch.g_psx_cyc_bb_defer > 0) {
        g_cycles_scratch.g_psx_cyc_batch += n;
        return;
    }
    if (g_cycles_scratch.g_psx_cyc_batch != 0) {
        g_cycles_scratch.g_psx_cyc_batch += n;
        if (g_cycles_scratch.g_psx_cyc_batch >= g_cycles_scratch.g_psx_cyc_batch_limit) psx_advance_cycles(0);
        return;
    }
    if (g_cycles.psx_cycle_count >= g_cycles_scratch.psx_next_service_cycle) {
        g_cycles_scratch.g_psx_cyc_batch_limit = 1;
        psx_advance_cycles(n);
        return;
    }
    uint64_t room = g_cycles_scratch.psx_next_service_cycle - g_cycles.psx_cycle_count;
    uint32_t lim = room < PSX_CLOCK_BATCH_MAX ? (uint32_t)room : PSX_CLOCK_BATCH_MAX;
    g_cycles_scratch.g_psx_cyc_batch_limit = lim;
    if (n >= lim) {
        psx_advance_cycles(n);
    } else {
        g_cycles_scratch.g_psx_cyc_batch = n;
    }
}

// Unscaled charge of n at scale 1, with the full routing.
__attribute__((always_inline)) inline void route_charge(uint32_t n) {
    if (g_cycles_scratch.g_ls_replay_active || g_cycles_scratch.g_event_step_conservative) {
        uint32_t b = g_cycles_scratch.g_psx_cyc_batch;
        g_cycles_scratch.g_psx_cyc_batch = 0;
        g_cycles_scratch.g_psx_cyc_batch_limit = 0;
        if ((uint32_t)(b + n) < n) {
            psx_advance_cycles_slow(b);
            psx_advance_cycles_slow(n);
        } else {
            psx_advance_cycles_slow(b + n);
        }
        return;
    }
    if (g_cycles_scratch.psx_in_device_service) {
        g_cycles.psx_cycle_count += n;
        return;
    }
    if (g_cycles_scratch.g_psx_cyc_local_acc) {
        uint32_t* acc = g_cycles_scratch.g_psx_cyc_local_acc;
        uint32_t old = *acc;
        uint32_t sum = old + n;
        if (sum < old || sum > 0x0FFFFFFFu) {
            *acc = 0;
            g_cycles_scratch.g_psx_cyc_local_acc = nullptr;
            psx_advance_cycles(old);
            g_cycles_scratch.g_psx_cyc_local_acc = acc;
            *acc = n;
        } else {
            *acc = sum;
        }
        return;
    }
    batch_charge(n, true);
}

void scaled_charge(uint32_t n) {
    uint32_t c = psx_gcs_scale(n);
    if (c == 0) return;
    if (g_psx_gcs_batch) {
        batch_charge(c, false);
    } else {
        psx_advance_cycles(c);
    }
}

// The charge of one instruction's pipeline step.
__attribute__((always_inline)) inline void charge_instruction() {
    if (g_psx_gcs_recip_q16 == 0x10000u) {
        route_charge(1);
    } else {
        scaled_charge(1);
    }
}

void note_load_switches() { memory_poll_mode_note(PSX_POLL_MODE_LOAD_SWITCHES, !psx_load_accel_switches_plain()); }

bool mmio_wait() {
    if (g_load_accel.s_mmio_wait < 0) {
        g_load_accel.s_mmio_wait = psx_env_on_unless_0("PSX_MMIO_WAIT");
        note_load_switches();
    }
    return g_load_accel.s_mmio_wait != 0;
}

bool mmio_wait_ref() {
    if (g_load_accel.s_mmio_wait_ref < 0) {
        const char* v = psx_env_raw("PSX_MMIO_WAIT");
        g_load_accel.s_mmio_wait_ref = (!v || strtol(v, nullptr, 10) != 0) ? 1 : 0;
    }
    return g_load_accel.s_mmio_wait_ref != 0;
}

uint32_t poll_proof() {
    if (g_load_accel.s_poll_proof < 0) {
        const char* v = psx_env_raw("PSX_POLL_PROOF");
        long n = v ? strtol(v, nullptr, 10) : 0;
        g_load_accel.s_poll_proof = n > 0 ? (int)(n > 100000 ? 100000 : n) : 0;
    }
    return (uint32_t)g_load_accel.s_poll_proof;
}

enum Region { kRam, kScratch, kOther, kIo };

Region region_of(uint32_t addr) {
    if (addr >= 0xC0000000u) return kOther; // KSEG2: only the cache-control word lives there
    uint32_t p = addr & 0x1FFFFFFFu;
    if ((p & 0x1F800000u) == 0) return kRam;
    if (p >= 0x1F800000u && p < 0x1F800400u) return kScratch;
    if (p >= 0x1F801000u && p < 0x1F803000u) return kIo;
    return kOther;
}

constexpr bool in(uint32_t p, uint32_t lo, uint32_t hi) { return p >= lo && p <= hi; }

__attribute__((always_inline)) constexpr bool io_fast_device(uint32_t p) {
    return in(p, 0x1F801810u, 0x1F801817u) || in(p, 0x1F801820u, 0x1F801827u) ||
           in(p, 0x1F801000u, 0x1F801023u) || in(p, 0x1F801040u, 0x1F80105Fu) ||
           in(p, 0x1F801070u, 0x1F801077u) || in(p, 0x1F801080u, 0x1F80113Fu);
}

// The bus cycles of a read outside main RAM, the scratchpad and the split I/O region: the BIOS
// and expansion areas by their delay/size words, the cache-control word 1 (2 for a half or word,
// as the console's figures show), anything else 2.
uint32_t other_base_cost(uint32_t addr, uint32_t width) {
    const uint32_t k = width >> 1;
    if (addr >= 0xC0000000u) return width == 1 ? 0 : 1;
    const uint32_t p = addr & 0x1FFFFFFFu;
    if (p >= 0x1FC00000u && p < 0x1FC80000u) return g_bus_timing.bios[k];
    if (p >= 0x1F000000u && p < 0x1F800000u) return g_bus_timing.exp1[k];
    if (p >= 0x1F802000u && p < 0x1F804000u) return g_bus_timing.exp2[k];
    if (p >= 0x1FA00000u && p < 0x1FC00000u) return g_bus_timing.exp3[k];
    return 2;
}

__attribute__((always_inline)) inline uint32_t normal_base_cost(uint32_t addr, uint32_t width, Region r) {
    if (r == kRam) return PSX_RAM_READ_CYCLES;
    if (r == kOther) return other_base_cost(addr, width);
    if (!mmio_wait()) return 2;
    return g_bus_timing.io[width >> 1][((addr & 0x1FFFFFFFu) - 0x1F801000u) >> 2];
}

// A word read to a GTE register: one cycle less than a word load, as it takes no retire step.
uint32_t lwc2_base_cost(uint32_t addr, Region r) {
    if (r == kRam) return PSX_RAM_READ_CYCLES - 1;
    if (r == kIo && !mmio_wait()) return 1;
    const uint32_t c = normal_base_cost(addr, 4, r);
    return c > 1 ? c - 1 : 1;
}

// The reference model holds back 2 cycles of every read for the next load to overlap, so its RAM
// loads back to back cost what the normal model's and the interpreter's inline way charge.
uint32_t ref_base_cost(uint32_t addr, uint32_t width, Region r) {
    if (r == kRam) return PSX_RAM_READ_CYCLES + 2;
    if (!mmio_wait_ref() || r != kIo) return 4;
    uint32_t p = addr & 0x1FFFFFFFu;
    if (in(p, 0x1F801800u, 0x1F80180Fu)) return 6 * width + 4;
    if (in(p, 0x1F801C00u, 0x1F801FFFu)) return width == 4 ? 40 : 20;
    if (io_fast_device(p)) return 5;
    return 4;
}

// Steps 2-3 of a timed load: the registers it reads, and the retirement of the previous
// instruction's load.
__attribute__((always_inline)) inline void load_retire(CPUState* cpu, uint32_t dest, uint32_t mask) {
    clear_ready(cpu, mask);
    uint32_t q = cpu->load_issue_reg;
    uint32_t slot = q, q2 = q & 31u;
    if (q == dest) slot = q2 = 0;
    ready(cpu, slot) = (uint8_t)cpu->load_issue_cycles;
    cpu->load_last_reg = (uint8_t)slot;
    cpu->load_issue_reg = PSX_LOAD_REG_NONE;
    ready(cpu, cpu->load_wait_reg | q2) = 0;
    cpu->load_wait_reg = 0;
}

// Steps 1-3: the instruction's own step first.
__attribute__((always_inline)) inline void load_prologue(CPUState* cpu, uint32_t dest, uint32_t mask) {
    uint8_t& w = ready(cpu, cpu->load_wait_reg);
    if (w != 0) {
        --w;
    } else {
        charge_instruction();
    }
    load_retire(cpu, dest, mask);
}

void drop_wait(CPUState* cpu) {
    ready(cpu, cpu->load_wait_reg) = 0;
    cpu->load_wait_reg = 0;
}

bool reference_model() { return source_gpu_runtime_active() != 0; }

// Charges the cycles a model held back until after the read.
void charge_after(uint32_t u, bool reference) {
    if (u == 0) return;
    if (reference) {
        psx_advance_cycles(u);
    } else {
        psx_cyc_charge(u);
    }
}

// The accessor's value straight from main RAM, when nothing watches the read: no lockstep mode,
// no DMA transfer executing, no memoisation recording, no RAM read watch. Read as the accessor
// does (RAM offset masked, unaligned as given).
template <uint32_t W>
inline uint32_t read_direct_or(uint32_t addr, uint32_t (*read)(uint32_t)) {
    if (addr >= 0xC0000000u || (addr & 0x1F800000u) ||
        (g_memory_modes.g_ls_mode | g_dma_scratch.g_dma_exec_depth | g_memory_modes.g_ds_recording |
         g_memory_hooks.g_ram_read_watch_active) != 0)
        return read(addr);
    const uint8_t* m = g_psx_ram + (addr & g_ram_geometry.g_psx_ram_mask);
    if constexpr (W == 1) return *m;
    uint32_t v;
    memcpy(&v, m, 4);
    return v;
}

uint32_t load_timing(CPUState* cpu, uint32_t addr, uint32_t width, uint32_t dest, uint32_t mask, int split);

template <uint32_t W>
__attribute__((noinline)) uint32_t timed_read_general(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask,
                                                      uint32_t (*read)(uint32_t)) {
    // Only byte loads take the direct read here; words and halves come from the interpreter's
    // own RAM path, and the device registers they poll go straight to the dispatch when no
    // recording sees guest loads (the accessor reaches the same call through two more).
    auto value = [&] {
        if constexpr (W == 1) {
            return read_direct_or<1>(addr, read);
        } else {
            const uint32_t p = addr & 0x1FFFFFFFu;
            if (addr < 0xC0000000u && p - 0x1F801000u < 0x3000u && (g_memory_modes.g_ls_mode | g_memory_modes.g_ds_recording) == 0)
                return W == 4 ? mmio_read32(p) : mmio_read16(p);
            return read(addr);
        }
    };
    if (!psx_load_delay_enabled()) return value();
    bool ref = reference_model();
    uint32_t u = ref ? t172_memory_before(cpu, addr, W, dest, mask, 0, 1)
                     : load_timing(cpu, addr, W, dest, mask, 1);
    uint32_t v = value();
    if (ref) charge_after(u, true);
    else if (u) psx_cyc_charge_inline(u);
    return v;
}

// The read's last two cycles after a read that may have run anything.
__attribute__((noinline)) uint32_t charge_two_after(uint32_t v) {
    psx_cyc_charge_inline(2);
    return v;
}

// The end of a polled read that ran nothing, the batch empty and the deadline its sync set `room`
// cycles past the count: the last two cycles only open the batch, exactly as
// psx_cyc_charge_inline would, unless they would reach the deadline.
__attribute__((always_inline)) inline uint32_t quiet_read_last_two(uint64_t room, uint32_t v) {
    if (room <= 2) return charge_two_after(v);
    g_cycles_scratch.g_psx_cyc_batch_limit = room < PSX_CLOCK_BATCH_MAX ? uint32_t(room) : PSX_CLOCK_BATCH_MAX;
    g_cycles_scratch.g_psx_cyc_batch = 2;
    return v;
}

// The registers a load with none in flight reads stop waiting, the first without a loop. The
// interpreter names none where it knows no countdown of 1..31 runs (its polls), so that case
// comes first.
__attribute__((always_inline)) inline void clear_read_none_in_flight(CPUState* cpu, uint32_t mask) {
    uint32_t m = mask & ~1u;
    if (__builtin_expect(m == 0, 1)) return;
    cpu->load_ready[__builtin_ctz(m)] = 0;
    if (__builtin_expect((m &= m - 1) != 0, 0)) clear_ready(cpu, m);
}

// load_retire's stores for a load issued with none in flight: the retired slot the sink and the
// waited register's count, stepped or not, cleared at its end.
__attribute__((always_inline)) inline void retire_none_in_flight(CPUState* cpu, uint8_t& w, uint32_t mask) {
    clear_read_none_in_flight(cpu, mask);
    cpu->load_ready[PSX_LOAD_REG_NONE] = (uint8_t)cpu->load_issue_cycles;
    cpu->load_last_reg = PSX_LOAD_REG_NONE;
    w = 0;
    cpu->load_wait_reg = 0;
}

// retire_none_in_flight and the issue, for the polled read (the waited register `wr` at most the
// sink): the sink's countdown and the wait, last and issue registers (one aligned word) written
// whole, three stores fewer a poll pass. The reads after take the word a field at a time, which a
// wider store forwards; the waited count is cleared last, as it may be the sink's.
__attribute__((always_inline)) inline void retire_issue_polled(CPUState* cpu, uint32_t wr, uint32_t mask, uint32_t dest,
                                                               uint32_t cost) {
    static_assert(offsetof(CPUState, load_wait_reg) == offsetof(CPUState, load_ready) + 33 &&
                  offsetof(CPUState, load_last_reg) == offsetof(CPUState, load_ready) + 34 &&
                  offsetof(CPUState, load_issue_reg) == offsetof(CPUState, load_ready) + 35 &&
                  (offsetof(CPUState, load_ready) + 32) % 4 == 0 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    clear_read_none_in_flight(cpu, mask);
    const uint32_t tail = uint32_t(uint8_t(cpu->load_issue_cycles)) | PSX_LOAD_REG_NONE << 16 | uint32_t(uint8_t(dest)) << 24;
    memcpy(&cpu->load_ready[PSX_LOAD_REG_NONE], &tail, 4);
    cpu->load_issue_cycles = cost;
    cpu->load_ready[wr] = 0;
}

// The read of the short way and its last two cycles, after its charges. A polled read that ran
// nothing left the clock as the short way did (plain, the batch empty).
template <uint32_t W>
__attribute__((always_inline)) inline uint32_t timed_read_short_read(uint32_t p) {
    if (W == 4 && p == 0x1F801070u && mmio_istat_plain_calm()) {
        const uint64_t room = psx_clock_sync_nothing_plain();
        if (room == 0) return charge_two_after(mmio_istat_plain_after_sync());
        return quiet_read_last_two(room, mmio_istat_plain_counted());
    }
    return charge_two_after(W == 4 ? mmio_read32_plain(p) : mmio_read16_plain(p));
}

// The short way of a timed word or half read of a device register, for the normal model, with
// its charges folded into the count before the read's sync: when the clock takes them on its
// plain batch path and their sum stays below the service deadline, no service can run between
// them, so they end as one addition however the batch would have split them, and the record's
// bookkeeping may come first. `owed` are cycles run before the load and not yet charged; they
// join the sum on the same terms. Refuses (false) before touching anything; on true the caller
// ends with timed_read_short_read.
template <uint32_t W>
__attribute__((always_inline)) inline bool timed_read_short(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask,
                                                            uint32_t owed) {
    const uint32_t p = addr & 0x1FFFFFFFu;
    // The switches first, the record after: fewer values live at once keep the short way out of
    // saved registers.
    if (!(g_load_accel.g_psx_load_delay > 0 && g_load_accel.s_mmio_wait > 0 && addr < 0xC0000000u &&
          p - 0x1F801000u < 0x2000u &&  // the split I/O region
          (g_memory_modes.g_ls_mode | g_memory_modes.g_ds_recording | g_cycles_scratch.g_psx_render_pass_active | g_reference_gpu.g_reference_gpu_active | g_cycles_scratch.g_ls_replay_active |
           g_cycles_scratch.g_event_step_conservative | g_cycles_scratch.psx_in_device_service | g_cycles_scratch.g_psx_guest_time_frozen) == 0 &&
          g_psx_gcs_recip_q16 == 0x10000u && !g_cycles_scratch.g_psx_cyc_local_acc && g_cycles_scratch.g_psx_cyc_bb_defer <= 0))
        return false;
    uint8_t& w = ready(cpu, cpu->load_wait_reg);
    const uint32_t step = w != 0 ? 0u : 1u;
    const uint32_t q = cpu->load_issue_reg;
    // The retired slot: q != dest && q == NONE, tested against constants only.
    const bool none_before = q == PSX_LOAD_REG_NONE && dest != PSX_LOAD_REG_NONE;
    // The DMA wait read in place (dma_cpu_read_penalty's value): a call here would keep every
    // value above in saved registers across it.
    const uint32_t cost = g_bus_timing.io[W >> 1][((p - 0x1F801000u) >> 2) & 0x7FFu] + g_dsm.g_dma_cpu_read_wait;
    const uint64_t pending = uint64_t(g_cycles_scratch.g_psx_cyc_batch) + owed + step + cost - 2 + (none_before ? 2 : 0);
    const uint64_t now = g_cycles.psx_cycle_count + pending;
    if (now >= g_cycles_scratch.psx_next_service_cycle) return false;
    // The record is read again below rather than held: fewer values live at once keep the short
    // way out of saved registers.
    asm volatile("" ::: "memory");
    // The clock first: its values then need no register across the record's byte stores.
    // (With nothing pending the batch is empty already, and an empty batch's limit is unused.)
    g_cycles.psx_cycle_count = now;
    g_cycles_scratch.g_psx_cyc_batch = 0;
    g_cycles_scratch.g_psx_cyc_batch_limit = 0;
    if (none_before) {
        retire_none_in_flight(cpu, w, mask);  // no load in flight: the polled case
    } else {
        if (!step) --w;
        load_retire(cpu, dest, mask);
    }
    cpu->load_issue_cycles = cost;
    cpu->load_issue_reg = (uint8_t)dest;
    return true;
}

// The rest of a timed load the short way refused: the owed cycles charged as they would have
// been before the load, then the load as if it had none. Out of line, so the short way keeps
// its small frame.
template <uint32_t W>
__attribute__((noinline)) uint32_t timed_read_refused(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask,
                                                      uint32_t (*read)(uint32_t), uint32_t owed) {
    if (owed != 0) {
        psx_cyc_charge_inline(owed);
        if constexpr (W != 1) {
            if (timed_read_short<W>(cpu, addr, dest, mask, 0)) return timed_read_short_read<W>(addr & 0x1FFFFFFFu);
        }
    }
    return timed_read_general<W>(cpu, addr, dest, mask, read);
}

// A timed load: the short way when it takes the read, else the rest above.
template <uint32_t W>
__attribute__((always_inline)) inline uint32_t timed_read(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask,
                                                          uint32_t (*read)(uint32_t), uint32_t owed) {
    if constexpr (W != 1) {
        if (timed_read_short<W>(cpu, addr, dest, mask, owed)) return timed_read_short_read<W>(addr & 0x1FFFFFFFu);
    }
    return timed_read_refused<W>(cpu, addr, dest, mask, read, owed);
}

// A timed word load the polled read below refused: the timed read's own ways. Out of line, so
// the polled read keeps a frame of its own.
__attribute__((noinline)) uint64_t timed_read_word(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask, uint32_t owed) {
    return timed_read<4>(cpu, addr, dest, mask, psx_read_word, owed);
}

// A timed word load, with the polled interrupt status word read whole in its common case: the
// short way's charges with no load in flight, the read's sync in line while it needs only the
// clock's bookkeeping, the access counted and the last two cycles opening the batch. Anything
// else (a waited register number past the sink included), tested before anything is touched,
// takes the timed read's own ways, which end the same. Measured and left: refusing a read that
// names a register (no clear below), refusing an issue count with a zero low byte (no test at the
// end) and giving the refused ways I_STAT's own address all kept more values in saved registers
// (0.01-1.8% more host instructions on the demo).
// Idle: the caller's load-use step is idle (no load issued or in flight, mask 0, dest a register
// number), which its tests then take as known.
template <bool Idle = false>
__attribute__((always_inline)) inline uint64_t timed_load_word(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask,
                                                              uint32_t owed) {
    if constexpr (Idle)
        PSX_EXPENSIVE_ASSERT(cpu->load_issue_reg == PSX_LOAD_REG_NONE && mask == 0 && dest < PSX_LOAD_REG_NONE,
                             "idle polled read with issue %u, dest %u", unsigned(cpu->load_issue_reg), unsigned(dest));
    // Any mirror below KSEG2 whose address, bits 31 and 29 aside, is I_STAT's, with no poll mode
    // on (memory_hooks.h): both load switches on; no recording, read trace, reference model, cycle
    // scale, render pass, replay, careful stepping, frozen time or shadow watch; the clock's
    // busy-wait path open.
    // Per load instruction: an expensive check by where it runs.
    PSX_EXPENSIVE_ASSERT((memory_poll_modes_of_switches() & ~g_memory_poll_modes.bits) == 0,
                         "poll modes %#x on with their bits clear",
                         memory_poll_modes_of_switches() & ~g_memory_poll_modes.bits);
    if (!((addr | 0xA0000000u) == 0xBF801070u && g_memory_poll_modes.bits == 0)) return timed_read_word(cpu, addr, dest, mask, owed);
    // Nothing below is read before the test above, so the loads of other reads keep out of the
    // polled read's registers (and its saved ones out of their way).
    asm volatile("" ::: "memory");
    // The local accumulator, the deferral and the device service, all zero, read as two words (a
    // negative deferral, plain as well, is left to the timed read's own ways).
    static_assert(offsetof(CyclesScratch, g_psx_cyc_bb_defer) == offsetof(CyclesScratch, g_psx_cyc_local_acc) + 8 &&
                  offsetof(CyclesScratch, psx_in_device_service) == offsetof(CyclesScratch, g_psx_cyc_local_acc) + 12);
    uint64_t modes[2];
    memcpy(modes, &g_cycles_scratch.g_psx_cyc_local_acc, 16);
    if (!((modes[0] | modes[1]) == 0 && (Idle || (cpu->load_issue_reg == PSX_LOAD_REG_NONE && dest != PSX_LOAD_REG_NONE)) &&
          cpu->load_wait_reg <= PSX_LOAD_REG_NONE && io_istat_read_runs_nothing() && psx_clock::sync_nothing_quiet_unblocked()))
        return timed_read_word(cpu, addr, dest, mask, owed);
    // The deadline is read again below rather than held from the test above: held, it took a
    // saved register (a push and a pop a pass).
    asm volatile("" ::: "memory");
    // The read's cost; with no load in flight the two cycles it holds back are charged before it.
    const auto read_cost = [] { return g_bus_timing.io[2][(0x1F801070u - 0x1F801000u) >> 2] + g_dsm.g_dma_cpu_read_wait; };
    const uint64_t now = g_cycles.psx_cycle_count + g_cycles_scratch.g_psx_cyc_batch + owed +
                         (cpu->load_ready[cpu->load_wait_reg] != 0 ? 0u : 1u) + read_cost();
    if (now >= g_cycles_scratch.psx_next_service_cycle) return timed_read_word(cpu, addr, dest, mask, owed);
    // The waited register and the cost are read again rather than held across the refusal above,
    // whose arguments fill the registers a call may change: held, they took saved ones.
    asm volatile("" ::: "memory");
    const uint32_t wr = cpu->load_wait_reg;
    const uint32_t cost = read_cost();
    g_cycles.psx_cycle_count = now;
    retire_issue_polled(cpu, wr, Idle ? 0u : mask, dest, cost);
    psx_clock::synced_below_deadline(now);
    const uint32_t v = mmio_istat_plain_counted_unwatched();
    const uint64_t room = g_cycles_scratch.psx_next_service_cycle - now;
    if (room <= 2) {
        // The batch was folded into the count above; the last two cycles may run anything.
        g_cycles_scratch.g_psx_cyc_batch = 0;
        g_cycles_scratch.g_psx_cyc_batch_limit = 0;
        return charge_two_after(v);
    }
    // The room the batch of the last two cycles leaves before the deadline (at least 1).
    const uint64_t left = uint8_t(cost) != 0 ? room - 2 : 0;
    return quiet_read_last_two(room, v) | left << 32;
}

} // namespace

void psx_cyc_step(CPUState* cpu, uint32_t reg_mask) {
    uint8_t& w = ready(cpu, cpu->load_wait_reg);
    if (w != 0) {
        --w; // the instruction overlaps the load in flight
    } else {
        charge_instruction();
    }
    clear_ready(cpu, reg_mask);
    uint32_t issue = cpu->load_issue_reg > 32 ? 32 : cpu->load_issue_reg;
    ready(cpu, issue) = (uint8_t)cpu->load_issue_cycles;
    cpu->load_wait_reg = (uint8_t)(cpu->load_wait_reg | (issue & 31u));
    cpu->load_last_reg = (uint8_t)issue;
    cpu->load_issue_reg = PSX_LOAD_REG_NONE;
}

namespace {
__attribute__((always_inline)) inline void charge(uint32_t n) {
    if (n == 0) return;
    if (g_psx_gcs_recip_q16 == 0x10000u) {
        route_charge(n);
    } else {
        scaled_charge(n);
    }
}
}  // namespace

void psx_cyc_charge(uint32_t n) { charge(n); }

int psx_load_delay_enabled(void) {
    if (g_load_accel.g_psx_load_delay < 0) {
        g_load_accel.g_psx_load_delay = psx_env_on_unless_0("PSX_LOAD_DELAY");
        note_load_switches();
    }
    return g_load_accel.g_psx_load_delay;
}

namespace {
__attribute__((always_inline)) inline uint32_t load_timing(CPUState* cpu, uint32_t addr, uint32_t width,
                                                           uint32_t dest, uint32_t mask, int split) {
    load_prologue(cpu, dest, mask);
    Region r = region_of(addr);
    if (r == kScratch) {
        cpu->load_issue_cycles = 0;
        cpu->load_issue_reg = (uint8_t)dest;
        return 0;
    }
    uint32_t o = normal_base_cost(addr, width, r);
    uint32_t pen = dma_cpu_read_penalty();
    cpu->load_issue_cycles = o + pen;
    uint32_t u = (r == kIo && split) ? 2 : 0;
    charge(o + pen - u + (cpu->load_last_reg == PSX_LOAD_REG_NONE ? 2 : 0));
    cpu->load_issue_reg = (uint8_t)dest;
    if (r == kRam && !g_cycles_scratch.g_ls_replay_active) psx_cyc_charge(poll_proof());
    return u;
}
}  // namespace

uint32_t psx_cyc_load_timing(CPUState* cpu, uint32_t addr, uint32_t width, uint32_t dest, uint32_t mask,
                             int split) {
    return load_timing(cpu, addr, width, dest, mask, split);
}

uint32_t t172_memory_before(CPUState* cpu, uint32_t addr, uint32_t width, uint32_t dest, uint32_t mask,
                            int lwc2, int split) {
    uint32_t l = lwc2 ? 1u : 0u;
    if (l) {
        drop_wait(cpu);
    } else {
        load_prologue(cpu, dest, mask);
    }
    Region r = region_of(addr);
    if (r == kScratch) {
        cpu->load_issue_reg = (uint8_t)dest;
        cpu->load_issue_cycles = 0;
        return 0;
    }
    uint32_t v = ref_base_cost(addr, width, r);
    uint32_t total = v + dma_cpu_read_penalty() - l;
    cpu->load_issue_cycles = total - 2;
    uint32_t before = cpu->load_last_reg == PSX_LOAD_REG_NONE ? total : total - 2;
    uint32_t h = r == kIo ? 2 - l : 0;
    bool sampled = false;
    if (addr < 0xC0000000u && split) {
        uint32_t p = addr & 0x1FFFFFFFu;
        bool cd = in(p, 0x1F801800u, 0x1F80180Fu);
        if (l) {
            sampled = cd;
        } else {
            sampled = cd || in(p, 0x1F801070u, 0x1F801077u) || in(p, 0x1F801080u, 0x1F8010FFu) ||
                      (width == 4 && in(p, 0x1F801810u, 0x1F801817u));
        }
        if (sampled) h = v - 2 - l;
    }
    if (before > h) psx_advance_cycles(before - h);
    if (sampled) psx_devices_service_to_now(); // the devices see the read at its own cycle
    cpu->load_issue_reg = (uint8_t)dest;
    if (r == kRam && !g_cycles_scratch.g_ls_replay_active) psx_advance_cycles(poll_proof());
    return h;
}

uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask) {
    return psx_cyc_load_word_owed(cpu, addr, dest, mask, 0);
}

uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask) {
    return psx_cyc_load_half_owed(cpu, addr, dest, mask, 0);
}

uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask) {
    return psx_cyc_load_byte_owed(cpu, addr, dest, mask, 0);
}

uint64_t psx_cyc_load_word_owed_polled(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask, uint32_t owed) {
    return timed_load_word(cpu, addr, dest, mask, owed);
}

uint64_t psx_cyc_load_word_owed_polled_idle(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t owed) {
    return timed_load_word<true>(cpu, addr, dest, 0, owed);
}

uint32_t psx_cyc_load_word_owed(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask, uint32_t owed) {
    return uint32_t(psx_cyc_load_word_owed_polled(cpu, addr, dest, mask, owed));
}

uint32_t psx_cyc_load_half_owed(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask, uint32_t owed) {
    return timed_read<2>(cpu, addr, dest, mask, psx_read_half, owed);
}

uint32_t psx_cyc_load_byte_owed(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask, uint32_t owed) {
    return timed_read<1>(cpu, addr, dest, mask, psx_read_byte, owed);
}

void psx_cyc_load_word_timing_only(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask) {
    if (!psx_load_delay_enabled()) return;
    bool ref = reference_model();
    uint32_t u = ref ? t172_memory_before(cpu, addr, 4, dest, mask, 0, 0)
                     : load_timing(cpu, addr, 4, dest, mask, 0);
    charge_after(u, ref);
}

uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t addr) {
    if (reference_model()) {
        uint32_t h = t172_memory_before(cpu, addr, 4, PSX_LOAD_REG_NONE, 0, 1, 1);
        uint32_t v = read_direct_or<4>(addr, psx_read_word);
        charge_after(h, true);
        return v;
    }
    drop_wait(cpu);
    Region r = region_of(addr);
    if (r == kScratch) {
        cpu->load_issue_cycles = 0;
        cpu->load_issue_reg = PSX_LOAD_REG_NONE;
        return psx_read_word(addr);
    }
    uint32_t d = lwc2_base_cost(addr, r);
    uint32_t pen = dma_cpu_read_penalty();
    cpu->load_issue_cycles = d + pen;
    uint32_t io = r == kIo ? 1u : 0u;
    psx_cyc_charge(d + pen - io + (cpu->load_last_reg == PSX_LOAD_REG_NONE ? 2 : 0));
    cpu->load_issue_reg = PSX_LOAD_REG_NONE;
    if (r == kRam && !g_cycles_scratch.g_ls_replay_active) psx_cyc_charge(poll_proof());
    uint32_t v = read_direct_or<4>(addr, psx_read_word);
    if (io) psx_cyc_charge(1);
    return v;
}

uint32_t psx_cyc_poll_proof_cycles(void) { return poll_proof(); }

void psx_load_accel_reset_switches(void) {
    psx_record_reset(g_load_accel);
    note_load_switches();
}

const PsxStateRecord* psx_load_accel_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("load_accel", g_load_accel, PSX_STATE_CACHE),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
