/* MDEC input as our device programs send it: a command and its parameters by DMA channel 0,
 * waited for with a bound. */
#ifndef PSX_GUEST_MDEC_PORT_H
#define PSX_GUEST_MDEC_PORT_H

#include <stdint.h>

/* Sends `words` words from `in` (a command word first) to the MDEC by DMA channel 0; 1 when the
 * transfer ended within the poll bound, else 0. */
int mdec_feed(const uint32_t* in, int words);

#endif
