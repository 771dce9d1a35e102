// PNG reading and writing for GPU picture tests, and VRAM compared with a console's pictures, on
// the header-only stb libraries (kept static so no other user of stb in the test support library
// collides with these definitions).
#include "tests/support/gpu_png.h"

#include <stdio.h>

#include "tests/support/test_paths.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace psx_test {

std::vector<uint8_t> gpu_vram_rgb(const uint16_t* vram, int x, int y, int w, int h) {
    std::vector<uint8_t> out((size_t)w * h * 3);
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            const uint16_t p = vram[((y + j) & 511) * 1024 + ((x + i) & 1023)];
            const int c[3] = {p & 31, (p >> 5) & 31, (p >> 10) & 31};
            for (int k = 0; k < 3; k++) out[((size_t)j * w + i) * 3 + k] = (uint8_t)((c[k] << 3) | (c[k] >> 2));
        }
    return out;
}

bool gpu_png_write(const std::filesystem::path& p, const std::vector<uint8_t>& rgb, int w, int h) {
    return stbi_write_png(p.string().c_str(), w, h, 3, rgb.data(), w * 3) != 0;
}

bool gpu_png_read(const std::filesystem::path& p, std::vector<uint8_t>* rgb, int* w, int* h) {
    int n = 0;
    unsigned char* data = stbi_load(p.string().c_str(), w, h, &n, 3);
    if (!data) return false;
    rgb->assign(data, data + (size_t)(*w) * (*h) * 3);
    stbi_image_free(data);
    return true;
}

long console_region_differences(const uint16_t* vram, const std::filesystem::path& picture, int px, int py, int w, int h,
                                int vx, int vy, std::string* first) {
    std::vector<uint8_t> rgb;
    int pw = 0, ph = 0;
    if (!gpu_png_read(picture, &rgb, &pw, &ph) || pw != 1024 || ph != 512) return -1;
    long diff = 0;
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            const uint8_t* c = &rgb[((size_t)(py + j) * 1024 + px + i) * 3];
            const uint16_t want = (uint16_t)(c[0] >> 3 | (c[1] >> 3) << 5 | (c[2] >> 3) << 10);
            const uint16_t got = vram[((vy + j) & 511) * 1024 + ((vx + i) & 1023)] & 0x7FFF;
            if (got != want && diff++ == 0 && first) {
                char buf[96];
                snprintf(buf, sizeof buf, "(%d, %d): %04x, console %04x", vx + i, vy + j, got, want);
                *first = buf;
            }
        }
    return diff;
}

long clip_quad_differences(const uint16_t* vram, std::string* first) {
    std::string where;
    const long quad = console_region_differences(vram, testdata_file("ps1-tests/gpu/quad/vram.png"), 0, 0, 320, 240, 0, 0, &where);
    if (quad > 0 && first) *first = "quad scene " + where;
    const long clip = console_region_differences(vram, testdata_file("ps1-tests/gpu/clipping/vram.png"), 0, 0, 320, 240, 0, 256, &where);
    if (clip > 0 && quad == 0 && first) *first = "clipping scene " + where;
    return quad < 0 || clip < 0 ? -1 : quad + clip;
}

long mdec_vram_differences(const uint16_t* vram, std::string* first) {
    struct Scene {
        const char* picture;
        int px, py, w, h, vx, vy;
    } scenes[] = {
        {"mdec/4bit/vram.png", 24, 24, 24, 24, 536, 24},
        {"mdec/8bit/vram.png", 24, 24, 24, 24, 568, 24},
        {"mdec/frame/vram-24bit.png", 0, 0, 480, 240, 0, 0},
        {"mdec/frame/vram-15bit.png", 0, 0, 320, 240, 0, 256},
    };
    long total = 0;
    for (const Scene& s : scenes) {
        std::string where;
        const long d = console_region_differences(vram, testdata_file(std::string("ps1-tests/") + s.picture), s.px, s.py, s.w, s.h,
                                                  s.vx, s.vy, &where);
        if (d < 0) return -1;
        if (d > 0 && total == 0 && first) *first = std::string(s.picture) + " " + where + " (" + std::to_string(d) + " differ)";
        total += d;
    }
    return total;
}

}  // namespace psx_test
