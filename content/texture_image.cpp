/*
 * Checks one encoded image held in memory and, when asked, turns it into RGBA pixels. Both public
 * functions go through header(), which picks the format from the leading bytes, reads the
 * dimensions and applies the size limits before any pixel memory is spent. The decode then takes
 * its buffer size from that result and hands the data to libwebp or stb_image. No state is kept
 * between calls, and a failure is reported as false plus a text in the optional error string.
 */
#include "content/texture_image.h"

#include <cstring>
#include <new>

#include <stb_image.h>
#include <webp/decode.h>

namespace {

// Always answers false, so a caller can set the message and leave in one return statement.
bool fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

bool header(const uint8_t* data, uint64_t size, uint64_t budget, TextureImageProbe* out, std::string* error) {
    *out = {};
    if (!data || size == 0) return fail(error, "texture image is empty");
    // This bound also keeps the casts of size to int below from losing bits.
    if (size > kTextureImageMaxEncoded) return fail(error, "texture image exceeds 64 MiB encoded limit");
    static const uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    int w = 0, h = 0, comp = 0;
    uint32_t format;
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0) {
        if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &comp))
            return fail(error, "malformed PNG texture image header");
        format = kTextureImagePng;
    } else if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &comp))
            return fail(error, "malformed JPEG texture image header");
        format = kTextureImageJpeg;
    } else if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(data, static_cast<size_t>(size), &features) != VP8_STATUS_OK)
            return fail(error, "malformed WebP texture image header");
        if (features.has_animation) return fail(error, "animated WebP texture images are unsupported");
        w = features.width;
        h = features.height;
        format = kTextureImageWebp;
    } else {
        return fail(error, "texture image must be PNG, JPEG, or WebP");
    }
    // Both sides are bounded before they are multiplied. 4096 x 4096 comes to exactly 64 MiB and
    // passes the byte limit below, while 8192 x 8192 passes here and fails there with 256 MiB.
    if (w < 1 || h < 1 || w > static_cast<int>(kTextureImageMaxSide) || h > static_cast<int>(kTextureImageMaxSide))
        return fail(error, "texture image dimensions exceed 8192 pixels per side");
    const uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4;
    // The smaller of the two limits holds. A budget of 0 refuses every image, since even one pixel
    // needs 4 bytes.
    const uint64_t limit = budget < kTextureImageMaxDecoded ? budget : kTextureImageMaxDecoded;
    if (bytes > limit) return fail(error, "texture image exceeds decoded RGBA budget (maximum 64 MiB)");
    out->width = static_cast<uint32_t>(w);
    out->height = static_cast<uint32_t>(h);
    out->format = format;
    return true;
}

}  // namespace

bool texture_image_probe(const uint8_t* data, uint64_t size, uint64_t budget, TextureImageProbe* probe,
                         std::string* error) {
    if (error) error->clear();
    TextureImageProbe local;
    TextureImageProbe* out = probe ? probe : &local;
    return header(data, size, budget, out, error);
}

bool texture_image_decode(const uint8_t* data, uint64_t size, uint64_t budget, DecodedImage* image,
                          std::string* error) {
    if (error) error->clear();
    if (!image) return fail(error, "texture image allocation failed");
    *image = DecodedImage{};
    TextureImageProbe p;
    if (!header(data, size, budget, &p, error)) return false;
    const size_t bytes = static_cast<size_t>(p.width) * p.height * 4;
    try {
        std::vector<uint8_t> rgba;
        if (p.format == kTextureImageWebp) {
            rgba.assign(bytes, 0);
            if (!WebPDecodeRGBAInto(data, static_cast<size_t>(size), rgba.data(), bytes,
                                    static_cast<int>(p.width * 4)))
                return fail(error, "malformed WebP texture image payload");
        } else {
            int w = 0, h = 0, comp = 0;
            // The final 4 makes stb_image expand to RGBA whatever the file stores; comp receives
            // the file's own channel count and is not used.
            stbi_uc* px = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &comp, 4);
            if (!px) return fail(error, "malformed PNG/JPEG texture image payload");
            // The copy below reads the byte count worked out from the header, so a different
            // decoded size could make it run past the end of px.
            if (static_cast<uint32_t>(w) != p.width || static_cast<uint32_t>(h) != p.height) {
                stbi_image_free(px);
                return fail(error, "texture dimensions changed during decode");
            }
            // The vector may throw while it allocates, and px is a plain pointer that unwinding
            // would not free.
            try {
                rgba.assign(px, px + bytes);
            } catch (...) {
                stbi_image_free(px);
                throw;
            }
            stbi_image_free(px);
        }
        // The record is filled only after the payload decoded, so each earlier failure leaves it
        // as empty as it was reset.
        image->width = p.width;
        image->height = p.height;
        image->pixels = std::move(rgba);
        return true;
    } catch (const std::bad_alloc&) {
        *image = DecodedImage{};
        return fail(error, "texture image allocation failed");
    }
}
