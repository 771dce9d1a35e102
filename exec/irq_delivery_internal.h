// Interrupt delivery's working state and counts as exec's check points, thread switch and
// interpreter reach them in line; other folders use irq_delivery.h.
#pragma once
#include "exec/irq_delivery.h"

extern IrqDeliveryState g_irq_delivery;
extern IrqDeliveryCounts g_irq_delivery_counts;
