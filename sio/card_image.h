// The memory-card image format as plain data: a blank formatted card, and the facts read from an
// image's header and directory frames (formatted or not, which save blocks are in use). Pure
// functions on caller-owned bytes, shared by the card files (host) and the launcher's card rows.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIO_CARD_IMAGE_SIZE 131072
#define SIO_CARD_FRAME 128

// Writes a blank formatted card into `image` (SIO_CARD_IMAGE_SIZE bytes).
void sio_card_image_format(uint8_t* image);
// 1 when `size` covers a whole card whose header begins "MC".
int sio_card_image_formatted(const uint8_t* image, size_t size);
// Marks used[i] for each of the fifteen save blocks whose directory frame is in use (first,
// middle or last block of a save); the number in use. A card that is not formatted has none.
int sio_card_image_used_blocks(const uint8_t* image, size_t size, uint8_t used[15]);

#ifdef __cplusplus
}
#endif
