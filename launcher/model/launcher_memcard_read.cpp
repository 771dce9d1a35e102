// The model's own memory-card reader (see the header), over the card image format of sio/.
#include "launcher/model/launcher_memcard_read.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/regular_file.h"
#include "sio/card_image.h"

int launcher_memcard_read(const char* path, VantorLauncherCMemcard* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (!path || !*path) return 0;
    // A FIFO or a folder named as the card is no card: opened without blocking and passed over.
    std::FILE* f = psx_fopen_regular_file(path);
    if (!f) return 1;
    // A longer file may carry a codec's payload after the image; only the image is read.
    std::vector<char> image(SIO_CARD_IMAGE_SIZE);
    const size_t got = std::fread(image.data(), 1, image.size(), f);
    std::fclose(f);
    const auto* bytes = reinterpret_cast<const uint8_t*>(image.data());
    out->formatted = sio_card_image_formatted(bytes, got);
    out->used_blocks = sio_card_image_used_blocks(bytes, got, out->block_used);
    return 1;
}
