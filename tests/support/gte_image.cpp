// PNG decoding for tests through the packaged single-header stb_image.
#include "tests/support/gte_image.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace psx_test {

// Decodes a PNG into tightly packed RGB bytes, leaving *out untouched on failure.
bool gte_load_png_rgb(const std::filesystem::path& path, RgbImage* out) {
    int w = 0, h = 0, n = 0;
    // The final 3 forces three channels whatever the file holds, so grey or alpha images fit the
    // layout too; n receives the file's own count and is unused.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (!data) return false;
    out->width = w;
    out->height = h;
    out->rgb.assign(data, data + size_t(w) * size_t(h) * 3);
    stbi_image_free(data);
    return true;
}

}  // namespace psx_test
