// A 512 KiB BIOS image of our own with a chosen CRC-32, for the tests that identify images by
// the known-image table's CRC without a console's BIOS file.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/crc32.h"

// 512 KiB whose last four bytes make the CRC-32 `target` (the known-image table keys on it).
inline std::vector<uint8_t> image_with_crc(uint32_t target) {
    std::vector<uint8_t> img(0x80000, 0);
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    uint32_t reg = 0xFFFFFFFFu;  // the register after the prefix
    for (size_t i = 0; i + 4 < img.size(); ++i) reg = (reg >> 8) ^ table[(reg ^ img[i]) & 0xFF];
    uint32_t want = ~target;  // undo four table steps from the wanted register
    for (int k = 0; k < 4; ++k) {
        uint32_t idx = 0;
        while ((table[idx] >> 24) != (want >> 24)) ++idx;
        want = ((want ^ table[idx]) << 8) | idx;
    }
    const uint32_t patch = want ^ reg;
    for (int k = 0; k < 4; ++k) img[img.size() - 4 + k] = uint8_t(patch >> (8 * k));
    EXPECT_EQ(crc32_compute(img.data(), img.size()), target);
    return img;
}
