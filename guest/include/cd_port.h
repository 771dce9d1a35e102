/* The CD-ROM drive's four byte ports as our device programs drive them: a command with its
 * parameters, waited for (bounded) on the interrupt flags, its response drained and the
 * interrupt acknowledged. */
#ifndef PSX_GUEST_CD_PORT_H
#define PSX_GUEST_CD_PORT_H

#include <stdint.h>

#define CD_STATUS (*(volatile uint8_t*)0xBF801800u)
#define CD_REG1 (*(volatile uint8_t*)0xBF801801u)
#define CD_REG2 (*(volatile uint8_t*)0xBF801802u)
#define CD_REG3 (*(volatile uint8_t*)0xBF801803u)

uint8_t cd_bcd(uint32_t v);
/* The pending interrupt type (1-5), or 0 when none came within the poll bound. */
int cd_wait_irq(void);
void cd_ack(void);
/* Sends the command and returns the type of its first interrupt, acknowledged. */
int cd_command(uint8_t cmd, const uint8_t* params, int count);
/* Every drive interrupt enabled onto its line, none pending, the CPU's interrupts masked: the
 * program polls the line in I_STAT. */
void cd_line_setup(void);
/* Waits (unbounded) for the drive's interrupt line in I_STAT, as the console raises it once the
 * controller answers; returns the type, with the response in `resp` (16 bytes), acknowledged in
 * the drive and in I_STAT. */
int cd_line_irq(uint8_t* resp);
/* A byte as two lower-case hex digits, as the console's drive logs print them. */
void cd_put_hex2(uint8_t v);

#endif
