// Least form of interrupt delivery (see leastform_interp_irq.h).
#include "exec/leastform_interp_irq.h"

#include "exec/leastform_interp_spine.h"

// Delivers no interrupt by itself: a check point runs the installed hook or does nothing, and the
// cooldown and deferred-switch queries answer no. Marking an escape only raises
// g_rfe_escape_pending, which the escape check lowers again without a jump.
uint64_t g_irq_deliver_count = 0;
uint32_t g_async_rfe_resume_pc = 0;
int g_rfe_escape_pending = 0;
void (*g_leastform_check_interrupts_hook)(CPUState* cpu) = nullptr;

void psx_check_interrupts(CPUState* cpu) {
    if (g_leastform_check_interrupts_hook) g_leastform_check_interrupts_hook(cpu);
}
void psx_check_interrupts_at(CPUState* cpu, uint32_t) { psx_check_interrupts(cpu); }
// Does not run the hook, so a scripted delivery cannot start in a delay slot.
int psx_check_interrupts_delay_slot(CPUState*, uint32_t, uint32_t, int, uint32_t) { return 0; }
int psx_interrupts_checked_at_current_cycle(uint32_t) { return 0; }
int psx_irq_opcode_eligible(uint32_t) { return 1; }
int psx_interrupt_cooldown_active(void) { return 0; }
int psx_defer_switch_pending(void) { return 0; }
uint32_t psx_rfe_mark_escape(void) {
    g_rfe_escape_pending = 1;
    return 0;
}
void psx_rfe_escape_check(CPUState*) { g_rfe_escape_pending = 0; }
// Declared noreturn, so it relies on psx_fatal_halt not coming back.
void psx_exception_longjmp(void) { psx_fatal_halt("exception escape outside a handler"); }
