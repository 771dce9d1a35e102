/* The controller port (SIO0) as our pad programs drive it, with no BIOS help: one byte out and
 * its answer in, waited for (bounded) on the transfer and the port's interrupt, then the
 * interrupt acknowledged. */
#ifndef PSX_GUEST_PAD_PORT_H
#define PSX_GUEST_PAD_PORT_H

#include <stdint.h>

#define SIO_DATA (*(volatile uint8_t*)0x1F801040)
#define SIO_STAT (*(volatile uint16_t*)0x1F801044)
#define SIO_CTRL (*(volatile uint16_t*)0x1F80104A)
#define I_STAT (*(volatile uint32_t*)0x1F801070)

static inline uint8_t xfer(uint8_t b) {
    int spin;
    SIO_DATA = b;
    for (spin = 0; spin < 100000 && !(SIO_STAT & 0x0002); ++spin) {}
    for (spin = 0; spin < 2000; ++spin)
        if (I_STAT & 0x80) break;
    uint8_t r = SIO_DATA;
    SIO_CTRL = (uint16_t)(SIO_CTRL | 0x0010);
    I_STAT = ~0x80u;
    return r;
}

#endif
