// The named-style hashes: what bytes each one feeds, what it refuses, and that the live VRAM, a
// snapshot and a plain copy of the same rows agree. The reference is the library's one-shot
// XXH3-64 over bytes built here by hand, low byte first.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "content/named_texture_key.h"
#include "content/named_texture_pack_internal.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

uint64_t one_shot(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) bytes.push_back(uint8_t(w & 0xFF)), bytes.push_back(uint8_t(w >> 8));
    return XXH3_64bits(bytes.data(), bytes.size());
}

std::vector<uint16_t> patterned_vram() {
    std::vector<uint16_t> vram(kNamedVramWords);
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = uint16_t(i * 2654435761u >> 7);
    return vram;
}

TEST(NamedTextureHash, WordRunsFeedTheirLittleEndianBytes) {
    const uint64_t empty = 0x2D06800538D394C2ull;  // XXH3-64 of no bytes, seed 0
    EXPECT_EQ(named_texture_hash_words_le(nullptr, 0), empty);
    const uint16_t one = 0x0201;
    EXPECT_EQ(named_texture_hash_words_le(&one, 0), empty);
    EXPECT_EQ(named_texture_hash_words_le(nullptr, 5), 0u);
    const uint8_t bytes[2] = {0x01, 0x02};
    EXPECT_EQ(named_texture_hash_words_le(&one, 1), XXH3_64bits(bytes, 2)) << "low byte first";

    const std::vector<uint16_t> vram = patterned_vram();
    // 1,500 words go in as a 1,024-word chunk and a 476-word one: the same as one stream.
    const std::vector<uint16_t> run(vram.begin(), vram.begin() + 1500);
    EXPECT_EQ(named_texture_hash_words_le(run.data(), run.size()), one_shot(run));
    EXPECT_EQ(named_texture_hash_words_le(vram.data(), kNamedVramWords), one_shot(vram));
    std::vector<uint16_t> more(kNamedVramWords + 1, 7);
    EXPECT_EQ(named_texture_hash_words_le(more.data(), more.size()), 0u) << "more than one VRAM";
}

TEST(NamedTextureHash, RectanglesStayInsideTheVram) {
    const std::vector<uint16_t> vram = patterned_vram();
    const struct {
        uint32_t x, y, w, h;
        uint64_t words;
        bool hashed;
    } cases[] = {
        {1000, 0, 24, 4, kNamedVramWords, true},  {1000, 0, 25, 4, kNamedVramWords, false},
        {0, 500, 8, 12, kNamedVramWords, true},   {0, 500, 8, 13, kNamedVramWords, false},
        {0, 0, 0, 4, kNamedVramWords, false},     {0, 0, 4, 0, kNamedVramWords, false},
        {0, 0, 4, 4, kNamedVramWords - 1, false}, {0, 0, 1024, 512, kNamedVramWords, true},
    };
    for (const auto& c : cases) {
        const uint64_t h = named_texture_hash_rect(vram.data(), c.words, c.x, c.y, c.w, c.h);
        if (!c.hashed) {
            EXPECT_EQ(h, 0u) << c.x << "," << c.y << " " << c.w << "x" << c.h;
            continue;
        }
        std::vector<uint16_t> rows;
        for (uint32_t r = 0; r < c.h; ++r)
            rows.insert(rows.end(), vram.begin() + (c.y + r) * 1024 + c.x, vram.begin() + (c.y + r) * 1024 + c.x + c.w);
        EXPECT_EQ(h, one_shot(rows)) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
    EXPECT_EQ(named_texture_hash_rect(nullptr, kNamedVramWords, 0, 0, 4, 4), 0u);
}

TEST(NamedTextureHash, LiveVramSnapshotAndCopyAgreeWhereverTheBlockLies) {
    std::vector<uint16_t> vram(kNamedVramWords);
    std::vector<uint16_t> block(16 * 16);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint16_t(0x8000 | i * 37);
    const uint32_t at[2][2] = {{64, 32}, {900, 400}};
    for (const auto& p : at)
        for (uint32_t r = 0; r < 16; ++r)
            for (uint32_t c = 0; c < 16; ++c) vram[(p[1] + r) * 1024 + p[0] + c] = block[r * 16 + c];
    const uint64_t first = named_texture_hash_rect(vram.data(), vram.size(), 64, 32, 16, 16);
    EXPECT_EQ(named_texture_hash_rect(vram.data(), vram.size(), 900, 400, 16, 16), first) << "position is not hashed";
    EXPECT_EQ(named_texture_hash_words_le(block.data(), block.size()), first) << "rows back to back";

    // A snapshot of a 40 x 30 area around the second block, hashed at the block's place in it.
    named_detail::Source snap;
    snap.rect = {890, 395, 40, 30};
    for (int32_t r = 0; r < snap.rect.h; ++r)
        for (int32_t c = 0; c < snap.rect.w; ++c)
            snap.pixels.push_back(vram[(snap.rect.y + r) * 1024 + snap.rect.x + c]);
    EXPECT_EQ(named_detail::snapshot_hash(snap, {10, 5, 16, 16}), first);
    EXPECT_EQ(named_detail::snapshot_hash(snap, {10, 5, 16, 0}), named_texture_hash_words_le(nullptr, 0));
}

}  // namespace
