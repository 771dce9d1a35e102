/* Register access for our device programs: the interrupt controller and the DMA channels'
 * registers through uncached KSEG1 addresses. */
#ifndef PSX_GUEST_REGS_H
#define PSX_GUEST_REGS_H

#include <stdint.h>

#define REG32(a) (*(volatile uint32_t*)(a))
#define REG16(a) (*(volatile uint16_t*)(a))
#define REG8(a) (*(volatile uint8_t*)(a))
#define I_STAT REG32(0xBF801070u)
#define I_MASK REG32(0xBF801074u)
#define MADR(ch) REG32(0xBF801080u + 16u * (ch))
#define BCR(ch) REG32(0xBF801084u + 16u * (ch))
#define CHCR(ch) REG32(0xBF801088u + 16u * (ch))
#define DPCR REG32(0xBF8010F0u)
#define DICR REG32(0xBF8010F4u)

#endif
