// RGBA PNG encoder for texture dumps: stored (uncompressed) deflate blocks, so writing costs one
// pass and no compression library state; dumps are meant to be re-saved by pack authors anyway.
#pragma once
#include <cstdint>
#include <string>

// rows top to bottom, width * 4 bytes each.
std::string png_encode_rgba(uint32_t width, uint32_t height, const uint8_t* rgba);
