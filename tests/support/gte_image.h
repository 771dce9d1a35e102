// Reference-picture loading for the coprocessor tests: decodes a PNG into 8-bit RGB.
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

namespace psx_test {

struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3, row-major
};

// Returns false when the file cannot be read or decoded.
bool gte_load_png_rgb(const std::filesystem::path& path, RgbImage* out);

}  // namespace psx_test
