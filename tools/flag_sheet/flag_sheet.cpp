// Draws the launcher's country-flag sheet: a PNG of 26 x 26 cells (row = first letter, column =
// second letter of a regional-indicator pair), each flag the colour emoji font has drawn centred
// in its cell, the other cells left transparent. Usage: psx_flag_sheet <out.png>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/shell/vantor_emoji.h"

namespace {

constexpr int kCellW = 36, kCellH = 32;

void put_indicator(char* out, int letter) {
    out[0] = static_cast<char>(0xF0);
    out[1] = static_cast<char>(0x9F);
    out[2] = static_cast<char>(0x87);
    out[3] = static_cast<char>(0xA6 + letter);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: psx_flag_sheet <out.png>\n");
        return 2;
    }
    const int W = 26 * kCellW, H = 26 * kCellH;
    std::vector<unsigned char> sheet(static_cast<size_t>(W) * H * 4, 0);
    // The font draws a pair it has no flag for as one "unknown flag" picture: the one of ZZ, which
    // names no country, and every cell that comes out the same is left empty.
    char zz[8];
    put_indicator(zz, 25);
    put_indicator(zz + 4, 25);
    VantorEmojiImage unknown{};
    vantor_emoji_render_freetype(zz, sizeof zz, kCellH, &unknown);
    const size_t unknown_bytes = static_cast<size_t>(unknown.width) * unknown.height * 4;
    int drawn = 0;
    for (int a = 0; a < 26; ++a)
        for (int b = 0; b < 26; ++b) {
            char text[8];
            put_indicator(text, a);
            put_indicator(text + 4, b);
            VantorEmojiImage img{};
            if (!vantor_emoji_render_freetype(text, sizeof text, kCellH, &img)) continue;
            // A pair the font has no flag for comes back as two letter tiles side by side.
            const bool is_unknown = unknown.pixels && img.width == unknown.width && img.height == unknown.height &&
                                    std::memcmp(img.pixels, unknown.pixels, unknown_bytes) == 0;
            if (!is_unknown && img.width <= kCellW && img.height == kCellH) {
                const int x0 = b * kCellW + (kCellW - img.width) / 2, y0 = a * kCellH;
                for (int y = 0; y < img.height; ++y)
                    std::memcpy(&sheet[(static_cast<size_t>(y0 + y) * W + x0) * 4],
                                img.pixels + static_cast<size_t>(y) * img.width * 4, static_cast<size_t>(img.width) * 4);
                ++drawn;
            }
            std::free(img.pixels);
        }
    std::free(unknown.pixels);
    if (drawn == 0) {
        std::fprintf(stderr, "psx_flag_sheet: the colour emoji font drew no flag (is fonts-noto-color-emoji installed?)\n");
        return 1;
    }
    if (!stbi_write_png(argv[1], W, H, 4, sheet.data(), W * 4)) {
        std::fprintf(stderr, "psx_flag_sheet: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("psx_flag_sheet: %d flags into %s\n", drawn, argv[1]);
    return 0;
}
