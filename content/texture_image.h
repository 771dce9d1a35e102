// Probe and decode of one replacement image held in memory. The format is taken from the
// signature bytes only (PNG, JPEG, WebP); fixed limits keep any one image at or below 64 MiB of
// encoded and of decoded data, and the probe reads only the header so a caller can charge the
// decoded size against a budget before spending it. Both are reentrant.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum TextureImageFormat : uint32_t { kTextureImagePng = 0, kTextureImageJpeg = 1, kTextureImageWebp = 2 };

constexpr uint64_t kTextureImageMaxEncoded = 64ull << 20;
constexpr uint64_t kTextureImageMaxDecoded = 64ull << 20;
constexpr uint32_t kTextureImageMaxSide = 8192;

struct TextureImageProbe {
    uint32_t width = 0, height = 0, format = 0;
};

// Rows top to bottom, RGBA 8 bits a channel, not premultiplied; exactly width * height * 4 bytes.
struct DecodedImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// budget: the largest decoded size (bytes) the caller allows; the 64 MiB cap applies on top.
bool texture_image_probe(const uint8_t* data, uint64_t size, uint64_t budget, TextureImageProbe* probe,
                         std::string* error);
// Repeats every check of the probe; after a failure the record is empty.
bool texture_image_decode(const uint8_t* data, uint64_t size, uint64_t budget, DecodedImage* image,
                          std::string* error);
