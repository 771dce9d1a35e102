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

// One save of a card: the directory chain that starts at a first-block frame.
typedef struct SioCardSave {
    int first;      // block 1..15 holding its first block
    int blocks;     // blocks in its chain
    uint32_t size;  // bytes, as its first frame states
    char name[21];  // the directory file name, e.g. "BASCUS-94228SAVE1"
} SioCardSave;

// The saves of a card in directory order (at most 15); their number. A save whose chain is broken
// (it loops, ends early or runs into a free block) is left out, since it cannot be copied whole.
int sio_card_image_list_saves(const uint8_t* image, size_t size, SioCardSave out[15]);

enum {
    SIO_CARD_COPY_OK = 0,
    SIO_CARD_COPY_NOT_FORMATTED = 1,  // either card
    SIO_CARD_COPY_NO_SAVE = 2,        // `first` starts no whole save on the source
    SIO_CARD_COPY_NAME_TAKEN = 3,     // the destination has a save of that file name
    SIO_CARD_COPY_NO_ROOM = 4,        // the destination has too few free blocks
};
// Copies the save that starts at block `first` of `src` into free blocks of `dst` (both
// SIO_CARD_IMAGE_SIZE bytes). `src` is only read; `dst` is changed only on SIO_CARD_COPY_OK.
int sio_card_image_copy_save(const uint8_t* src, int first, uint8_t* dst);

#ifdef __cplusplus
}
#endif
