// Probe and decode of replacement images: signature-only recognition, the fixed limits checked
// from the header before any pixel memory is spent, and an empty record after every failure.
#include <gtest/gtest.h>

#include "content/png_writer.h"
#include "content/texture_image.h"
#include "core/crc32.h"

#include <string>
#include <vector>

namespace {

// Channel bytes climb in steps of 7 and wrap at 256, so byte 36 is 252 and byte 37 is 3. Alpha
// varies along with the colours.
std::string small_png(uint32_t w, uint32_t h) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i++) rgba[i] = static_cast<uint8_t>(i * 7);
    return png_encode_rgba(w, h, rgba.data());
}

// A real small PNG whose header claims another size (CRC mended, so only the size lies).
std::string lying_png(uint32_t w, uint32_t h) {
    // The image data stays that of a 2 x 2 picture; the loop below overwrites just the two size
    // fields of the header chunk.
    std::string png = small_png(2, 2);
    for (int i = 0; i < 4; i++) {
        // PNG stores sizes high byte first: width at offset 16, height at 20. A width of 8193
        // (0x2001) becomes 00 00 20 01.
        png[16 + i] = static_cast<char>(w >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(h >> (24 - 8 * i));
    }
    // The checksum covers the 4-byte chunk type at offset 12 and the 13 header bytes after it, 17
    // in total, and sits right behind them at 29. It has to be computed after the size bytes are
    // patched, or it would describe the old header.
    uint32_t crc = crc32_compute(png.data() + 12, 17);
    for (int i = 0; i < 4; i++) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}

// The pointer borrows the string's storage, so the string must live until the call that reads it
// has returned.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

TEST(TextureImage, RefusalsComeFromTheHeaderWithTheirMessage) {
    const std::string gif = "GIF89a\x01\x00\x01\x00\x00\x00\x00";
    const std::string bmp = std::string("BM") + std::string(60, '\0');
    const std::string jpeg_sig = "\xFF\xD8";
    // The explicit length 16 keeps the zero bytes inside the literal; without it the string would
    // end at the first one. The signature is complete but just zeros follow, so the expected
    // message is the malformed one, not the unknown-format one.
    const std::string riff = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + std::string(8, '\0');
    // The budget is the decoded size the caller allows, in bytes. Rows with ~0ull show that the
    // fixed limits hold even then: 8193 x 1 needs a mere 32,772 bytes and falls to the side limit,
    // while 8192 x 2049 x 4 is 32 KiB over 64 MiB. A 4 x 4 image needs 64 bytes, so a budget of 63
    // is one short, and the message still quotes the fixed maximum.
    struct Case {
        const char* name;
        std::string data;
        uint64_t budget;
        const char* message;
    } cases[] = {
        {"empty", "", 1u << 30, "texture image is empty"},
        {"one byte", "x", 1u << 30, "texture image must be PNG, JPEG, or WebP"},
        {"gif", gif, 1u << 30, "texture image must be PNG, JPEG, or WebP"},
        {"bmp", bmp, 1u << 30, "texture image must be PNG, JPEG, or WebP"},
        {"bare jpeg signature", jpeg_sig, 1u << 30, "malformed JPEG texture image header"},
        {"cut png", small_png(2, 2).substr(0, 12), 1u << 30, "malformed PNG texture image header"},
        {"bad webp", riff, 1u << 30, "malformed WebP texture image header"},
        {"8193 wide", lying_png(8193, 1), ~0ull, "texture image dimensions exceed 8192 pixels per side"},
        {"8192x2049", lying_png(8192, 2049), ~0ull, "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {"8192x8192 (256 MiB)", lying_png(8192, 8192), ~0ull,
         "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {"zero budget", small_png(1, 1), 0, "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {"over the caller's budget", small_png(4, 4), 63, "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record and the error text start out dirty, so the checks below prove that a refusal
        // overwrites both.
        TextureImageProbe p{7, 7, 7};
        std::string err = "stale";
        // Empty input goes in as a null pointer with size 0, and must yield a message like any
        // other refusal.
        EXPECT_FALSE(texture_image_probe(c.data.empty() ? nullptr : bytes(c.data), c.data.size(), c.budget, &p, &err));
        EXPECT_EQ(err, c.message);
        // The OR is zero only when width, height and format are all zero.
        EXPECT_EQ(p.width | p.height | p.format, 0u);
        DecodedImage img;
        img.width = 5;
        img.pixels.assign(20, 1);
        EXPECT_FALSE(texture_image_decode(c.data.empty() ? nullptr : bytes(c.data), c.data.size(), c.budget, &img, &err));
        EXPECT_EQ(err, c.message);
        EXPECT_EQ(img.width, 0u);
        EXPECT_TRUE(img.pixels.empty());
    }
}

TEST(TextureImage, EncodedLimitIsCheckedBeforeTheBytesAreRead) {
    // Only the size is looked at: a pointer to one real byte stands in for 64 MiB + 1.
    const std::string png = small_png(1, 1);
    std::string err;
    TextureImageProbe p;
    // With the budget unlimited and a valid PNG behind the pointer, the claimed size is the sole
    // ground for refusal. Reading that many bytes would run far past the string.
    EXPECT_FALSE(texture_image_probe(bytes(png), kTextureImageMaxEncoded + 1, ~0ull, &p, &err));
    EXPECT_EQ(err, "texture image exceeds 64 MiB encoded limit");
}

TEST(TextureImage, LargestAllowedSizePassesTheProbe) {
    std::string err;
    TextureImageProbe p;
    // 8192 x 2048 x 4 is exactly 64 MiB, equal to the budget given, so both the side limit and the
    // budget are inclusive. The 70 bytes passed end before the file does, which a probe that needs
    // no more than the header must accept.
    ASSERT_TRUE(texture_image_probe(bytes(lying_png(8192, 2048)), 70, 64ull << 20, &p, &err)) << err;
    EXPECT_EQ(p.width, 8192u);
    EXPECT_EQ(p.height, 2048u);
    EXPECT_EQ(p.format, kTextureImagePng);
}

TEST(TextureImage, DecodesOurDumpAndEmptiesTheRecordOnALaterFailure) {
    std::vector<uint8_t> rgba(3 * 2 * 4);
    // Values run from 200 down to 177, so alpha is never 255. The exact comparison below would
    // catch colours scaled by alpha or swapped channels.
    for (size_t i = 0; i < rgba.size(); i++) rgba[i] = static_cast<uint8_t>(200 - i);
    const std::string png = png_encode_rgba(3, 2, rgba.data());
    DecodedImage img;
    std::string err;
    ASSERT_TRUE(texture_image_decode(bytes(png), png.size(), 1024, &img, &err)) << err;
    EXPECT_EQ(img.width, 3u);
    EXPECT_EQ(img.height, 2u);
    EXPECT_EQ(img.pixels, rgba);
    // A header that lies about its size is caught when the pixels disagree.
    const std::string liar = lying_png(3, 3);
    // The record still holds the 3 x 2 picture, so its emptiness afterwards shows that old pixels
    // are dropped. A 3 x 3 image needs 36 bytes, well inside the budget, so the size limits cannot
    // be what refuses it.
    EXPECT_FALSE(texture_image_decode(bytes(liar), liar.size(), 1024, &img, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(img.width, 0u);
    EXPECT_TRUE(img.pixels.empty());
}

TEST(TextureImage, StoredBlocksSpanSeveralDeflateBlocks) {
    // 200 x 100 RGBA rows make 80,100 bytes of image data: two stored blocks.
    std::vector<uint8_t> rgba(200 * 100 * 4);
    // Mixing in i >> 9 changes the pattern every 512 bytes, so it does not simply repeat with the
    // low byte of i. A stored block holds at most 65,535 bytes, which leaves 14,565 for the
    // second.
    for (size_t i = 0; i < rgba.size(); i++) rgba[i] = static_cast<uint8_t>(i ^ (i >> 9));
    const std::string png = png_encode_rgba(200, 100, rgba.data());
    DecodedImage img;
    std::string err;
    ASSERT_TRUE(texture_image_decode(bytes(png), png.size(), 1u << 20, &img, &err)) << err;
    EXPECT_EQ(img.pixels, rgba);
}

TEST(TextureImage, RgbAndRgbaRowsDecodeToTheSamePixels) {
    // 200 x 120 rows make two stored blocks in either layout; RGB reads back opaque.
    const uint32_t w = 200, h = 120;
    std::vector<uint8_t> rgba(w * h * 4);
    // Alpha is fixed at 255 because the RGB copy cannot carry it; one expected array then serves
    // both layouts.
    for (size_t i = 0; i < rgba.size(); i++) rgba[i] = (i & 3) == 3 ? 255 : static_cast<uint8_t>(i ^ (i >> 9));
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < rgba.size(); i++)
        if ((i & 3) != 3) rgb.push_back(rgba[i]);
    struct Case {
        int channels;
        const std::vector<uint8_t>* pixels;
    } cases[] = {{3, &rgb}, {4, &rgba}};
    for (const Case& c : cases) {
        // With one filter byte per row, RGB gives 120 x 601 = 72,120 bytes and RGBA 120 x 801 =
        // 96,120, both between one and two full blocks.
        const std::string png = png_encode(w, h, c.channels, c.pixels->data());
        DecodedImage img;
        std::string err;
        ASSERT_TRUE(texture_image_decode(bytes(png), png.size(), 1u << 20, &img, &err)) << c.channels << ": " << err;
        EXPECT_EQ(img.pixels, rgba) << c.channels;
    }
    // An unsupported channel count is reported by an empty string.
    EXPECT_TRUE(png_encode(w, h, 2, rgba.data()).empty());
}
