/* Forwarding header: interrupt delivery and the exception escapes for the interpreter and the
 * core's VSync shortcut. Kept so existing includes resolve; new code includes
 * core/irq_delivery.h directly. */
#ifndef PSX_EXEC_LEASTFORM_INTERP_IRQ_H
#define PSX_EXEC_LEASTFORM_INTERP_IRQ_H

#include "exec/irq_delivery.h"
#include "exec/traps.h"

#endif
