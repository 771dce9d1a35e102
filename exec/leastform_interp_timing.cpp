// Least form of the timing models (see leastform_interp_timing.h).
#include "exec/leastform_interp_timing.h"

#include <cstdlib>

#include "core/psx_cycles.h"

// Charges guest time with simple fixed costs. Each load adds one cycle before it reads, while
// multiply, divide and GTE results carry a ready cycle that a later stall compares with the cycle
// counter, charging the difference. The instruction cache and histogram entries are inert.
void (*g_psx_cpu_step_boundary_callback)(CPUState*, uint32_t, uint64_t) = nullptr;
int g_input_instruction_histogram_active = 0;
int g_psx_icache_enabled = 0;

void psx_cyc_charge(uint32_t n) {
    if (n) psx_advance_cycles(n);
}

uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t addr, uint32_t, uint32_t) {
    psx_cyc_charge(1);
    return cpu->read_word(addr);
}
uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t addr, uint32_t, uint32_t) {
    psx_cyc_charge(1);
    return cpu->read_half(addr) & 0xFFFFu;
}
uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t addr, uint32_t, uint32_t) {
    psx_cyc_charge(1);
    return cpu->read_byte(addr) & 0xFFu;
}
uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t addr) {
    psx_cyc_charge(1);
    return cpu->read_word(addr);
}

// Latency grows with operand size: 0x7FF gives 7, 0x800 gives 10 and 0x100000 gives 14.
uint32_t psx_mult_latency_u(uint32_t x) {
    if (x >= 0x100000u) return 14;
    if (x >= 0x800u) return 10;
    return 7;
}
// The XOR with the sign inverts negative values, so small magnitudes of either sign are cheap: -1
// becomes 0 and costs 7, -2049 becomes 2048 and costs 10.
uint32_t psx_mult_latency_s(int32_t x) { return psx_mult_latency_u(uint32_t(x ^ (x >> 31))); }

void psx_muldiv_set(CPUState* cpu, uint32_t latency) {
    cpu->muldiv_ready_cycle = psx_get_cycle_count() + latency;
}
void psx_muldiv_stall(CPUState* cpu) {
    uint64_t now = psx_get_cycle_count();
    if (now >= cpu->muldiv_ready_cycle) return;
    // A wait of exactly one cycle is forgiven: with now 100 and ready 101 nothing is charged and
    // the deadline moves back to 100, whereas ready 105 charges 5.
    if (cpu->muldiv_ready_cycle == now + 1) {
        cpu->muldiv_ready_cycle = now;
        return;
    }
    psx_cyc_charge(uint32_t(cpu->muldiv_ready_cycle - now));
}
void psx_gte_read(CPUState* cpu, uint8_t) {
    uint64_t now = psx_get_cycle_count();
    if (now < cpu->gte_ready_cycle) psx_cyc_charge(uint32_t(cpu->gte_ready_cycle - now));
}
void psx_gte_stall(CPUState* cpu) { psx_gte_read(cpu, 0); }

void psx_cpu_step_boundary_fn(CPUState* cpu, uint32_t pc) {
    if (g_psx_cpu_step_boundary_callback)
        g_psx_cpu_step_boundary_callback(cpu, pc, psx_get_cycle_count());
}
void input_instruction_histogram_sample(uint32_t) {}
uint32_t psx_icache_tag(uint32_t) { return 0; }
void psx_icache_fetch_miss(CPUState*, uint32_t) {}

int psx_load_delay_enabled(void) {
    // The environment is read on the first call only, so later changes to the variable have no
    // effect in this process.
    static int cached = -1;
    if (cached < 0) {
        const char* v = std::getenv("PSX_LOAD_DELAY");
        cached = !(v && v[0] == '0');
    }
    return cached;
}
