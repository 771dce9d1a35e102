/* MDEC input helper of the device programs (see mdec_port.h). */
#include "mdec_port.h"

#include "psx_regs.h"

#define MDEC_POLLS 400000

int mdec_feed(const uint32_t* in, int words) {
    MADR(0) = (uint32_t)in & 0x00FFFFFFu;
    BCR(0) = 1u << 16 | (uint32_t)words; /* one block: a count of 0 means 65,536 */
    CHCR(0) = 0x01000201u;
    for (int n = 0; n < MDEC_POLLS; n++)
        if (!(CHCR(0) & 0x01000000u)) return 1;
    return 0;
}
