// Multiply/divide and GTE stall model. Every operation first settles the clock's pending charges
// so "now" is exact; stall cycles are charged unscaled (they are already guest cycles), while the
// latency a unit starts with is divided by the guest cycle scale.
#include "core/cpu_unit_timing.h"

#include "core/psx_cycle_scale.h"
#include "core/psx_cycles.h"

// Multiply latency by leading zero bits of the operand (ORed with 0x400, so at most 21).
const uint8_t PSX_MULT_TAB24[24] = {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,
                                    10, 10, 10, 10, 10, 10, 10, 10, 10, 7,  7,  7};

// GTE command duration minus one, by command number.
const uint8_t PSX_GTE_LAT_M1[64] = {
    /*00*/ 14, 14, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 5, 0, 0, 0,
    /*10*/ 7, 7, 7, 18, 12, 0, 43, 0, 0, 0, 7, 16, 10, 0, 13, 0,
    /*20*/ 29, 0, 0, 0, 0, 0, 0, 0, 4, 7, 16, 0, 0, 4, 4, 0,
    /*30*/ 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 38,
};

namespace {

uint64_t settled_now() {
    psx_cycles_settle();
    return psx_get_cycle_count();
}

} // namespace

uint32_t psx_mult_latency_u(uint32_t x) { return psx_mult_latency_u_inline(x); }

uint32_t psx_mult_latency_s(int32_t x) { return psx_mult_latency_s_inline(x); }

void psx_muldiv_set(CPUState* cpu, uint32_t latency) {
    uint64_t now = settled_now();
    cpu->muldiv_ready_cycle = now + psx_gcs_scale(latency);
}

void psx_muldiv_stall(CPUState* cpu) {
    uint64_t now = settled_now();
    if (now >= cpu->muldiv_ready_cycle) return;
    if (cpu->muldiv_ready_cycle == now + 1) {
        cpu->muldiv_ready_cycle = now; // a single remaining cycle is absorbed
        return;
    }
    uint32_t stall = (uint32_t)(cpu->muldiv_ready_cycle - now);
    uint32_t w = cpu->load_wait_reg > 32 ? 32 : cpu->load_wait_reg;
    cpu->load_ready[w] = cpu->load_ready[w] > stall ? (uint8_t)(cpu->load_ready[w] - stall) : 0;
    psx_advance_cycles(stall);
}

void psx_gte_read(CPUState* cpu, uint8_t reg) {
    uint64_t now = settled_now();
    uint32_t stall = now < cpu->gte_ready_cycle ? (uint32_t)(cpu->gte_ready_cycle - now) : 0;
    cpu->load_issue_cycles = stall;
    if (stall) psx_advance_cycles(stall);
    cpu->load_issue_reg = reg;
}

void psx_gte_stall(CPUState* cpu) {
    uint64_t now = settled_now();
    if (now < cpu->gte_ready_cycle) psx_advance_cycles((uint32_t)(cpu->gte_ready_cycle - now));
}

void psx_gte_set(CPUState* cpu, uint32_t latency) {
    uint64_t now = settled_now();
    if (now < cpu->gte_ready_cycle) {
        psx_advance_cycles((uint32_t)(cpu->gte_ready_cycle - now));
        now = psx_get_cycle_count();
    }
    cpu->gte_ready_cycle = now + psx_gcs_scale(latency);
}

uint32_t psx_gte_cmd_latency(uint32_t command_word) { return PSX_GTE_LAT_M1[command_word & 0x3Fu]; }
