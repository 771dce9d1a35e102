// Interrupt controller, least form: I_STAT |= line and the IP2 rule; no trace, no delivery.
#include "core/interrupts.h"

uint32_t i_stat = 0;
uint32_t i_mask = 0;
static uint32_t* s_cause_ptr = nullptr;

void psx_irq_refresh_cause_ip2(void) {
    if (!s_cause_ptr) return;
    if (i_stat & i_mask & 0x7FFu) *s_cause_ptr |= 0x400u;
    else *s_cause_ptr &= ~0x400u;
}

void psx_irq_raise(int line, int source) {
    (void)source;
    i_stat |= 1u << (line & 31);
    psx_irq_refresh_cause_ip2();
}

void psx_irq_set_cause_ptr(uint32_t* cause) {
    s_cause_ptr = cause;
    psx_irq_refresh_cause_ip2();
}

int psx_get_in_exception(void) { return 0; }
