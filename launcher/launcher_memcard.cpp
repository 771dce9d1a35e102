// Memory-card reader and formatter of the launcher (see the header).
#include "launcher/launcher_memcard.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/atomic_file.h"
#include "sio/card_image.h"

int launcher_memcard_read(const char* path, VantorLauncherCMemcard* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (!path || !*path) return 0;
    std::ifstream f(path, std::ios::binary);
    if (!f) return 1;
    // A longer file may carry a codec's payload after the image; only the image is read.
    std::vector<char> image(SIO_CARD_IMAGE_SIZE);
    f.read(image.data(), static_cast<std::streamsize>(image.size()));
    const auto* bytes = reinterpret_cast<const uint8_t*>(image.data());
    const size_t got = static_cast<size_t>(f.gcount());
    out->formatted = sio_card_image_formatted(bytes, got);
    out->used_blocks = sio_card_image_used_blocks(bytes, got, out->block_used);
    return 1;
}

int launcher_memcard_format_new(const char* path) {
    if (!path || !*path) return -1;
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return -1;  // never replaces a card that holds saves
    std::string image(SIO_CARD_IMAGE_SIZE, '\0');
    sio_card_image_format(reinterpret_cast<uint8_t*>(image.data()));
    return psx::atomic_write_file(path, image) ? 0 : -1;
}
