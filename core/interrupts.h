// Interrupt controller: I_STAT/I_MASK, the lines devices raise, and the IP2 bit (Cause bit 10)
// of the running CPU record.
// Least form: raise/refresh only; the interrupt-controller work replaces it in place.
#pragma once
#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_IRQ_VBLANK = 0,
    PSX_IRQ_GPU = 1,
    PSX_IRQ_CDROM = 2,
    PSX_IRQ_DMA = 3,
    PSX_IRQ_TIMER0 = 4,
    PSX_IRQ_TIMER1 = 5,
    PSX_IRQ_TIMER2 = 6,
    PSX_IRQ_SIO = 7,
    PSX_IRQ_SPU = 9,
};

extern uint32_t i_stat;
extern uint32_t i_mask;

void psx_irq_raise(int line, int source);
void psx_irq_refresh_cause_ip2(void);
void psx_irq_set_cause_ptr(uint32_t* cause);
// Non-zero while the guest runs inside a handler entered by interrupt delivery.
int psx_get_in_exception(void);

#ifdef __cplusplus
}
#endif
