// Memory-card reader and formatter of the launcher (see the header).
#include "launcher/launcher_memcard.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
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

int vantorui_memcard_format_file(const char* path, std::string* error) {
    std::string ignored;
    std::string& why = error ? *error : ignored;
    why.clear();
    if (!path || !*path) {
        why = "no path";
        return -1;
    }
    std::string image(SIO_CARD_IMAGE_SIZE, '\0');
    sio_card_image_format(reinterpret_cast<uint8_t*>(image.data()));
    // Written beside the target and linked into place, so the name either holds a whole card or
    // nothing, and a card created meanwhile by someone else is never replaced.
    bool existed = false;
    if (!psx::atomic_create_file(path, image, &why, &existed)) return -1;
    if (existed) {
        why = "a file of that name exists";
        return -1;
    }
    return 0;
}
