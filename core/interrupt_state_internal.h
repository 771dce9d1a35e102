// Interrupt delivery's timing fields and its last check cycle as the interrupt records, the inline
// readers of interrupt_state.h and the core's tests reach them; delivery uses those readers.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Interrupt-timing fields carried by the timing wire: interrupt delivery keeps its cooldown, its
// branch-delay slot record and its deferred thread switch here, and its last check cycle below.
typedef struct PsxIrqTimingFields {
    uint64_t cooldown_end;
    uint32_t slot_pc;
    uint32_t slot_cop0_6;
    uint32_t slot_cause;
    uint32_t switch_from;
    uint32_t switch_target;
    uint32_t switch_pending;
} PsxIrqTimingFields;
extern PsxIrqTimingFields g_irq_timing;
// Delivery's last check cycle (all ones: the next check evaluates from scratch); a load's resync
// sets it so, hence not guest state.
typedef struct IrqCheckState {
    uint64_t last_check_cycle;
} IrqCheckState;
extern IrqCheckState g_irq_check;

#ifdef __cplusplus
}
#endif
