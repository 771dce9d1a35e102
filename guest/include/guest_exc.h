/* The recording exception handler (guest/cpu_cop0/handler.S) and the jump to it placed at the
 * general exception vector. The handler records Cause, EPC, BadVaddr and SR, counts the exception
 * and resumes at exc_record[RESUME] (EPC + 4 when it is 0). */
#pragma once
#include <stdint.h>

extern void exc_handler(void);
extern volatile uint32_t exc_record[6];
enum { CAUSE, EPC, BADV, SR, COUNT, RESUME };

static inline void install_vector(void) {
    uint32_t h = (uint32_t)exc_handler;
    volatile uint32_t* vec = (volatile uint32_t*)0x80000080u;
    vec[0] = 0x3C1A0000u | (((h + 0x8000u) >> 16) & 0xFFFFu); /* lui  k0, hi */
    vec[1] = 0x275A0000u | (h & 0xFFFFu);                     /* addiu k0, k0, lo */
    vec[2] = 0x03400008u;                                      /* jr   k0 */
    vec[3] = 0;                                                /* nop */
}
