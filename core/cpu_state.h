/* The guest R3000A CPU record shared by generated code, the interpreter, the GTE and interrupt
 * delivery. Generated C is compiled against this exact layout (field order, widths, natural
 * alignment), so nothing here may be reordered or resized without changing the module ABI.
 * One record exists per game session; only the emulation thread touches it. */
#ifndef PSX_CORE_CPU_STATE_H
#define PSX_CORE_CPU_STATE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t (*PsxReadFn)(uint32_t address);
typedef void (*PsxWriteFn)(uint32_t address, uint32_t value);

enum {
    PSX_COP0_SR = 12,
    PSX_COP0_CAUSE = 13,
    PSX_COP0_EPC = 14,
};

#define PSX_LOAD_REG_NONE 32u          /* sink slot of load_ready: "no register" */
#define PSX_RESET_VECTOR 0xBFC00000u
#define PSX_RESET_SR 0x00400000u       /* BEV set */
#define PSX_EXCEPTION_VECTOR 0x80000080u
#define PSX_EXCEPTION_VECTOR_BEV 0xBFC00180u

typedef struct CPUState {
    uint32_t gpr[32];
    uint32_t pc;
    uint32_t hi;
    uint32_t lo;
    uint32_t cop0[32];
    uint32_t gte_data[32];
    uint32_t gte_ctrl[32];
    PsxReadFn read_word;
    PsxWriteFn write_word;
    PsxReadFn read_half;   /* value in the low 16 bits; callers sign-extend */
    PsxWriteFn write_half;
    PsxReadFn read_byte;   /* value in the low 8 bits */
    PsxWriteFn write_byte;
    uint64_t muldiv_ready_cycle;
    uint64_t gte_ready_cycle;
    uint8_t load_ready[33];
    uint8_t load_wait_reg;
    uint8_t load_last_reg;
    uint8_t load_issue_reg;
    uint32_t load_issue_cycles;
    uint32_t delay_reg;    /* 1..31 while a delayed load is pending, else 0 */
    uint32_t delay_value;
    uint32_t delay_aged;   /* 1 once the instruction after the load has run */
} CPUState;

/* Commits a pending delayed load, then forces r0 to 0 and clears the slot. Used at every trap,
 * system call, BREAK, dispatch and interrupt delivery; delay_value is deliberately kept. */
static inline void cpu_commit_load_delay(CPUState* cpu) {
    if (cpu->delay_reg != 0) cpu->gpr[cpu->delay_reg & 31u] = cpu->delay_value;
    cpu->gpr[0] = 0;
    cpu->delay_reg = 0;
    cpu->delay_aged = 0;
}

/* Exception entry: push the interrupt-enable/kernel-mode stack in SR bits 0..5. */
static inline uint32_t cpu_sr_push(uint32_t sr) { return (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu); }
/* RFE: pop the stack; bits 4 and 5 keep their values. */
static inline uint32_t cpu_sr_pop(uint32_t sr) { return (sr & ~0xFu) | ((sr >> 2) & 0xFu); }
/* BIOS thread-context restore: like a pop of the saved value that also clears bits 4 and 5. */
static inline uint32_t cpu_sr_thread_restore(uint32_t v) { return (v & ~0x3Fu) | ((v >> 2) & 0xFu); }

/* Step 1 of the record's life: all zero, no load issued. The caller fills the accessors and
 * resets the instruction-cache model. */
void cpu_state_reset(CPUState* cpu);
/* Start-up's reset values: pc at the BIOS reset vector, SR with BEV set. */
void cpu_state_set_boot_vector(CPUState* cpu);

/* What the emulation thread is running: 0 compiled code, 1 the interpreter, 3 a nested guest
 * call, 4 the GPU's command processing. exec and the GPU set it around their runs; traces read it. */
typedef struct CpuStateScratch {
    int g_exec_phase;
} CpuStateScratch;
int cpu_exec_phase(void);
void cpu_set_exec_phase(int phase);

#ifdef __cplusplus
}
#endif

#endif /* PSX_CORE_CPU_STATE_H */
