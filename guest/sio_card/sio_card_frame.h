/* What the sio_card guest program writes to the memory card, shared with the host-side test that
 * drives the same register sequence and checks card1.mcd afterwards. Plain C for both sides. */
#ifndef SIO_CARD_FRAME_H
#define SIO_CARD_FRAME_H

#include <stdint.h>

#define SIO_CARD_SECTOR 0x0100u /* first sector of save block 3 */

static inline uint8_t sio_card_pattern(unsigned i) { return (uint8_t)(0xA5u ^ (i * 13u)); }

#endif
