// CPUState lifecycle helpers and the compile-time checks that pin its layout: generated code
// indexes this record by offset, so a layout change must fail the build, not the game.
#include "core/cpu_state.h"
#include "core/cpu_state_internal.h"

#include <cstring>
#include <type_traits>

// Sets a guest CPU record up in two steps, zeroing first and boot values second, and keeps the
// phase number behind two accessors. The boot step writes just pc and SR, so it has to follow the
// zeroing, which would wipe both.
CpuStateScratch g_cpu_state;

// Being trivial lets the reset below use a plain memset; standard layout keeps offsetof well
// defined.
static_assert(std::is_standard_layout_v<CPUState> && std::is_trivial_v<CPUState>);
static_assert(offsetof(CPUState, gpr) == 0);
static_assert(offsetof(CPUState, pc) == 128);
static_assert(offsetof(CPUState, hi) == 132);
static_assert(offsetof(CPUState, lo) == 136);
static_assert(offsetof(CPUState, cop0) == 140);
static_assert(offsetof(CPUState, gte_data) == 268);
static_assert(offsetof(CPUState, gte_ctrl) == 396);
// The control registers end at 396 + 128 = 524, so this offset holds only where pointers align to
// 8 bytes.
static_assert(offsetof(CPUState, read_word) == 528);
static_assert(offsetof(CPUState, write_word) == 536);
static_assert(offsetof(CPUState, read_half) == 544);
static_assert(offsetof(CPUState, write_half) == 552);
static_assert(offsetof(CPUState, read_byte) == 560);
static_assert(offsetof(CPUState, write_byte) == 568);
static_assert(offsetof(CPUState, muldiv_ready_cycle) == 576);
static_assert(offsetof(CPUState, gte_ready_cycle) == 584);
static_assert(offsetof(CPUState, load_ready) == 592);
static_assert(offsetof(CPUState, load_wait_reg) == 625);
static_assert(offsetof(CPUState, load_last_reg) == 626);
static_assert(offsetof(CPUState, load_issue_reg) == 627);
static_assert(offsetof(CPUState, load_issue_cycles) == 628);
static_assert(offsetof(CPUState, delay_reg) == 632);
static_assert(offsetof(CPUState, delay_value) == 636);
static_assert(offsetof(CPUState, delay_aged) == 640);
static_assert(sizeof(CPUState) == 648);

void cpu_state_reset(CPUState* cpu) {
    std::memset(cpu, 0, sizeof *cpu);
    // Zero would name r0 as the register of an issued load, so the sink slot's number has to be
    // put in.
    cpu->load_issue_reg = PSX_LOAD_REG_NONE;
}

void cpu_state_set_boot_vector(CPUState* cpu) {
    cpu->pc = PSX_RESET_VECTOR;
    cpu->cop0[PSX_COP0_SR] = PSX_RESET_SR;
}

int cpu_exec_phase(void) { return g_cpu_state.g_exec_phase; }
void cpu_set_exec_phase(int phase) { g_cpu_state.g_exec_phase = phase; }
