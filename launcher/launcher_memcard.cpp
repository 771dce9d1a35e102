// Memory-card directory reader (see the header).
#include "launcher/launcher_memcard.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace {
constexpr size_t kCardSize = 131072;
constexpr size_t kFrame = 128;
}  // namespace

int launcher_memcard_read(const char* path, VantorLauncherCMemcard* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (!path || !*path) return 0;
    std::ifstream f(path, std::ios::binary);
    if (!f) return 1;
    std::vector<char> image(kCardSize + 1);
    f.read(image.data(), static_cast<std::streamsize>(image.size()));
    // A longer file may carry a codec's payload after the image; a shorter one is no card.
    if (static_cast<size_t>(f.gcount()) < kCardSize || image[0] != 'M' || image[1] != 'C') return 1;
    out->formatted = 1;
    for (int block = 1; block <= 15; ++block) {
        // Directory frame state: 0x51 first, 0x52 middle, 0x53 last block of a save; 0xA0..0xA3
        // free or deleted.
        const uint8_t state = static_cast<uint8_t>(image[block * kFrame]);
        if ((state & 0xF0) == 0x50) {
            out->block_used[block - 1] = 1;
            out->used_blocks++;
        }
    }
    return 1;
}
