/* Least form of interrupt delivery at check points and the guest exception escapes: a machine
 * whose check points never deliver and that is never inside a handler. Replaced in place by the
 * interrupt-delivery work. */
#ifndef PSX_EXEC_LEASTFORM_INTERP_IRQ_H
#define PSX_EXEC_LEASTFORM_INTERP_IRQ_H

#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint64_t g_irq_deliver_count;
extern uint32_t g_async_rfe_resume_pc;
extern int g_rfe_escape_pending;

void psx_check_interrupts(CPUState* cpu);
void psx_check_interrupts_at(CPUState* cpu, uint32_t pc);
int psx_check_interrupts_delay_slot(CPUState* cpu, uint32_t slot_pc, uint32_t next_pc, int taken,
                                    uint32_t word);
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
int psx_irq_opcode_eligible(uint32_t pc);
int psx_interrupt_cooldown_active(void);
int psx_defer_switch_pending(void);
uint32_t psx_rfe_mark_escape(void);
void psx_rfe_escape_check(CPUState* cpu);
[[noreturn]] void psx_exception_longjmp(void);
/* Test hook: when set, psx_check_interrupts calls it (a scripted delivery). */
extern void (*g_leastform_check_interrupts_hook)(CPUState* cpu);

#ifdef __cplusplus
}
#endif

#endif
