// Least form of the SIO port (pads and cards) (see the header).
#include "core/leastform_mem_sio.h"

uint32_t sio_read(uint32_t) { return 0; }
void sio_write(uint32_t, uint32_t) {}
void sio_tick(int) {}
void sio_card_handoff_on_imask(uint32_t, uint32_t) {}
uint32_t sio_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
