// PNG encoder for texture dumps and screenshots: stored (uncompressed) deflate blocks, so writing
// costs one pass and no compression library state; the files are meant to be re-saved anyway.
#pragma once
#include <cstdint>
#include <string>

// rows top to bottom, width * channels bytes each; channels 3 (RGB) or 4 (RGBA), else "".
std::string png_encode(uint32_t width, uint32_t height, int channels, const uint8_t* pixels);
std::string png_encode_rgba(uint32_t width, uint32_t height, const uint8_t* rgba);
