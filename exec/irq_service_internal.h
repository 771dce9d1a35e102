// The save-state request flag and the hook table as interrupt delivery, the fibers, the scheduler
// and the interpreter's check points read them in line; the folders above use irq_service_hooks.h.
#pragma once
#include "exec/irq_service_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

extern IrqServiceRequests g_irq_service_requests;
extern IrqServiceHooks irq_service_hooks;

#ifdef __cplusplus
}
#endif
