// Delivery's last check cycle as the interrupt records and the core's tests reach it; delivery
// reads and sets it through interrupt_state.h.
#pragma once
#include "core/interrupt_state.h"

#ifdef __cplusplus
extern "C" {
#endif

extern IrqCheckState g_irq_check;

#ifdef __cplusplus
}
#endif
