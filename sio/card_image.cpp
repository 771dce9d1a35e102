// Memory-card image format (see the header).
#include "sio/card_image.h"

#include <string.h>

void sio_card_image_format(uint8_t* image) {
    if (!image) return;
    memset(image, 0, 64 * SIO_CARD_FRAME);
    memset(image + 64 * SIO_CARD_FRAME, 0xFF, SIO_CARD_IMAGE_SIZE - 64 * SIO_CARD_FRAME);
    uint8_t* header = image;
    header[0] = 'M';
    header[1] = 'C';
    header[127] = 0x0E;
    for (int i = 1; i <= 15; ++i) {
        uint8_t* e = image + i * SIO_CARD_FRAME;
        e[0] = 0xA0;
        e[8] = e[9] = 0xFF;
        e[127] = 0xA0;
    }
    for (int i = 16; i <= 35; ++i) {
        uint8_t* e = image + i * SIO_CARD_FRAME;
        memset(e, 0xFF, 4);
        e[8] = e[9] = 0xFF;
    }
    memcpy(image + 63 * SIO_CARD_FRAME, header, SIO_CARD_FRAME);
}

int sio_card_image_formatted(const uint8_t* image, size_t size) {
    return image && size >= SIO_CARD_IMAGE_SIZE && image[0] == 'M' && image[1] == 'C';
}

int sio_card_image_used_blocks(const uint8_t* image, size_t size, uint8_t used[15]) {
    if (used) memset(used, 0, 15);
    if (!sio_card_image_formatted(image, size)) return 0;
    int n = 0;
    for (int i = 1; i <= 15; ++i) {
        // Directory state 0x51 first, 0x52 middle, 0x53 last block of a save; 0xA0..0xA3 free.
        if ((image[i * SIO_CARD_FRAME] & 0xF0) != 0x50) continue;
        if (used) used[i - 1] = 1;
        ++n;
    }
    return n;
}
