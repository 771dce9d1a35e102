// The save-state request flag as interrupt delivery and the interpreter's check points read it in
// line; the request queue above sets it through irq_service_hooks.h.
#pragma once
#include "exec/irq_service_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

extern IrqServiceRequests g_irq_service_requests;

#ifdef __cplusplus
}
#endif
