// CPU-side charging of the guest clock: the per-instruction step and the n-cycle memory charge
// (both folding the load-use interlock and routed through the local accumulator, the clock batch
// or the careful path), and the cost model of guest loads. The interpreter and generated code
// (through the callback table) call these for every instruction and load while the model is on.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"
#include "core/psx_cycle_scale.h"
#include "core/psx_cycles.h"

#ifdef __cplusplus
extern "C" {
#endif

// The switches as read from the environment, each -1 until its first read; a reset drops them
// so the next use reads them again.
typedef struct LoadAccelSwitches {
    int g_psx_load_delay; // PSX_LOAD_DELAY
    int s_mmio_wait;      // PSX_MMIO_WAIT
    int s_mmio_wait_ref;
    int s_poll_proof;     // PSX_POLL_PROOF
#ifdef __cplusplus
    LoadAccelSwitches() : g_psx_load_delay(-1), s_mmio_wait(-1), s_mmio_wait_ref(-1), s_poll_proof(-1) {}
#endif
} LoadAccelSwitches;

void psx_cyc_step(CPUState* cpu, uint32_t reg_mask);
void psx_cyc_charge(uint32_t n);

// The clock's plain mode: scale 1, outside replays, conservative stepping, device service, local
// accumulators and deferral. A charge then only joins the batch or, at its limit, goes out to the
// clock; either way the count becomes the folded count plus the batch plus the charge.
__attribute__((always_inline)) static inline bool psx_cyc_plain_mode(void) {
    return g_psx_gcs_recip_q16 == 0x10000u && !g_cycles_scratch.g_ls_replay_active && !g_cycles_scratch.g_event_step_conservative &&
           !g_cycles_scratch.psx_in_device_service && !g_cycles_scratch.g_psx_cyc_local_acc && g_cycles_scratch.g_psx_cyc_bb_defer <= 0;
}

// psx_cyc_charge with its common case inline: in the plain mode, a charge that keeps the batch
// under its limit only adds to it (opening the batch sets the limit from the room before the
// deadline, exactly as the full path does). Everything else, including the charge that reaches
// the limit, goes out.
__attribute__((always_inline)) static inline void psx_cyc_charge_inline(uint32_t n) {
    if (__builtin_expect(psx_cyc_plain_mode() && n != 0, 1)) {
        uint32_t b = g_cycles_scratch.g_psx_cyc_batch;
        if (b != 0) {
            uint32_t sum = b + n;
            if (sum > b && sum < g_cycles_scratch.g_psx_cyc_batch_limit) {
                g_cycles_scratch.g_psx_cyc_batch = sum;
                return;
            }
        } else if (g_cycles.psx_cycle_count < g_cycles_scratch.psx_next_service_cycle) {
            uint64_t room = g_cycles_scratch.psx_next_service_cycle - g_cycles.psx_cycle_count;
            uint32_t lim = room < PSX_CLOCK_BATCH_MAX ? (uint32_t)room : PSX_CLOCK_BATCH_MAX;
            if (n < lim) {
                g_cycles_scratch.g_psx_cyc_batch_limit = lim;
                g_cycles_scratch.g_psx_cyc_batch = n;
                return;
            }
        }
    }
    psx_cyc_charge(n);
}

// Bus cycles of a main-RAM read beyond its instruction step: loads back to back take 5 cycles
// each on the console (its figures spread 5.14-5.3 a load), the nearest whole rule.
#define PSX_RAM_READ_CYCLES 4u

int psx_load_delay_enabled(void);
// Extra cycles of every main-RAM load (PSX_POLL_PROOF, read once; 0 when unset).
uint32_t psx_cyc_poll_proof_cycles(void);
uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask);
uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask);
uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask);
// The same with `owed` cycles run before the load and not yet charged: charged exactly as
// psx_cyc_charge_inline(owed) before the load would, folded into the read's own charge where
// no service can fall between them.
uint32_t psx_cyc_load_word_owed(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask, uint32_t owed);
// The word load above, its value in the low word and in the high word, where it took the polled
// interrupt status read's way to its quiet end, the cycles from the count and the batch to the
// service deadline (at least 1), else 0. On that way it wrote nothing of the scoreboard but zeros
// to countdowns 0..31, the sink's slot, the waited register (0), the last register (the sink) and
// its own issue (dest, with a count whose low byte is not 0), and ran no other code. The caller
// may then know the scoreboard without reading it back over those fresh byte stores, and the
// clock's room without reading the clock. (One register, so the refused way stays a tail call.)
uint64_t psx_cyc_load_word_owed_polled(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask, uint32_t owed);
// The same for a caller whose load-use step is idle: no load issued (the issue register the sink)
// and none in flight it must stop waiting for (mask 0), dest a register number (below the sink).
uint64_t psx_cyc_load_word_owed_polled_idle(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t owed);
uint32_t psx_cyc_load_half_owed(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask, uint32_t owed);
uint32_t psx_cyc_load_byte_owed(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask, uint32_t owed);
void psx_cyc_load_word_timing_only(CPUState* cpu, uint32_t addr, uint32_t dest, uint32_t mask);
uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t addr);
// Normal and reference cost models: charge the cost before the read, return the cycles the
// caller charges after it.
uint32_t psx_cyc_load_timing(CPUState* cpu, uint32_t addr, uint32_t width, uint32_t dest, uint32_t mask,
                             int split);
uint32_t t172_memory_before(CPUState* cpu, uint32_t addr, uint32_t width, uint32_t dest, uint32_t mask,
                            int lwc2, int split);

// Forgets the cached load switches so tests can change the environment.
void psx_load_accel_reset_switches(void);
// Both the load delay and the device waits read and on (1): the polled read's case, which
// PSX_POLL_MODE_LOAD_SWITCHES keeps.
int psx_load_accel_switches_plain(void);
const struct PsxStateRecord* psx_load_accel_state_records(size_t* count);

#ifdef __cplusplus
}
#endif
