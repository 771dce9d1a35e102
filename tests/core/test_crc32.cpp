// CRC-32: the standard check value, agreement with zlib and between the two implementations,
// and chaining over arbitrary splits and alignments.
#include "core/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

// Fixed seeds make the pseudo-random buffers repeat, so a failing length or split can be
// reproduced. The one-call functions are compared with known values and zlib first; that result
// then serves as the reference for chained updates. Chaining works on the raw register: the caller
// starts it at all ones, passes each result to the next call and inverts once at the end.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

TEST(Crc32, CheckValueAndEmpty) {
    const char* s = "123456789";
    EXPECT_EQ(crc32_compute(s, 9), 0xCBF43926u);
    EXPECT_EQ(vantorui_crc32_compute(s, 9), 0xCBF43926u);
    EXPECT_EQ(crc32_compute(s, 0), 0u);
    EXPECT_EQ(vantorui_crc32_compute(s, 0), 0u);
    // With no bytes the update returns its input untouched, which shows that it applies neither
    // the initial value nor the final inversion itself.
    EXPECT_EQ(crc32_update(0x12345678u, s, 0), 0x12345678u);
}

TEST(Crc32, AllLengthsAndAlignmentsAgreeWithZlibAndLauncherCopy) {
    // The 8 spare bytes keep the furthest read inside the buffer: offset 7 plus length 64 ends at
    // 71 of 72.
    auto buf = random_bytes(64 + 8, 7);
    for (size_t offset = 0; offset < 8; offset++) {
        for (size_t len = 0; len <= 64; len++) {
            const uint8_t* p = buf.data() + offset;
            uint32_t want = static_cast<uint32_t>(::crc32(0, p, static_cast<uInt>(len)));
            ASSERT_EQ(crc32_compute(p, len), want) << "offset " << offset << " len " << len;
            ASSERT_EQ(vantorui_crc32_compute(p, len), want) << "offset " << offset << " len " << len;
        }
    }
}

TEST(Crc32, AnySplitChainsToTheOneCallValue) {
    // 301 bytes is not a multiple of 8, so the pieces also end in odd tails.
    auto buf = random_bytes(8 * 37 + 5, 11);
    uint32_t whole = crc32_compute(buf.data(), buf.size());
    for (size_t a = 0; a <= buf.size(); a += 13) {
        // Starting b at a makes the middle piece empty on the first pass, and a = 0 makes the
        // first piece empty, so empty updates within a chain are covered.
        for (size_t b = a; b <= buf.size(); b += 29) {
            uint32_t crc = 0xFFFFFFFFu;
            crc = crc32_update(crc, buf.data(), a);
            crc = crc32_update(crc, buf.data() + a, b - a);
            crc = crc32_update(crc, buf.data() + b, buf.size() - b);
            ASSERT_EQ(~crc, whole) << "split " << a << "/" << b;
        }
    }
}

TEST(Crc32, SplitsAcrossTheInterleavedBlocksChain) {
    // Long inputs take the three-stream path in 12 KiB groups; splits around a group edge must
    // chain to the one-call value.
    auto buf = random_bytes(2 * 12288 + 13, 17);
    uint32_t whole = crc32_compute(buf.data(), buf.size());
    // The buffer holds 24589 bytes. Splitting at 1 still leaves two full groups, 12287 to 12289
    // step across the group edge, and 20000 leaves 4589 bytes, too few for a group.
    for (size_t a : {size_t(1), size_t(7), size_t(12287), size_t(12288), size_t(12289), size_t(20000)}) {
        uint32_t crc = crc32_update(0xFFFFFFFFu, buf.data(), a);
        crc = crc32_update(crc, buf.data() + a, buf.size() - a);
        EXPECT_EQ(~crc, whole) << "split at " << a;
    }
}

TEST(Crc32, LargeBufferMatchesZlib) {
    auto buf = random_bytes(2u << 20, 3);
    EXPECT_EQ(crc32_compute(buf.data(), buf.size()),
              static_cast<uint32_t>(::crc32(0, buf.data(), static_cast<uInt>(buf.size()))));
}

}  // namespace
