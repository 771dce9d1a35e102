// Present image ring: thumbnail widths, the box filter and the ring's turnover.
#include "diag/present_image_ring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

TEST(PresentImageRing, ThumbnailWidths) {
    EXPECT_EQ(present_image_ring_thumb_w(640, 480), 160);
    EXPECT_EQ(present_image_ring_thumb_w(1, 1000), 1);
    EXPECT_EQ(present_image_ring_thumb_w(8000, 120), 720);
    EXPECT_EQ(present_image_ring_thumb_w(0, 120), 0);
}

TEST(PresentImageRing, BoxFilterAndTurnover) {
    // 2 x 240: each thumbnail pixel averages two source rows (one red, one black).
    std::vector<uint32_t> img(2 * 240);
    for (int y = 0; y < 240; y += 2) img[size_t(y) * 2] = img[size_t(y) * 2 + 1] = 0x00F80000u;
    present_image_ring_push_argb(5, img.data(), 2, 240, 2);
    uint8_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(present_image_ring_get_rgb(5, &px, &w, &h), 1);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(px[0], 0x78);  // (0xF8 + 0) / 2, then to 5 bits and back
    std::free(px);
    uint32_t lo = 0, hi = 0;
    present_image_ring_sequence_span(&lo, &hi);
    const uint32_t first = hi;
    std::vector<uint8_t> rgba(4 * 8 * 120, 0xFF);
    for (int i = 0; i < 600; ++i) present_image_ring_push(uint32_t(100 + i), rgba.data(), 8, 32, 0);
    EXPECT_EQ(present_image_ring_get_rgb(5, &px, &w, &h), 0);  // overwritten
    present_image_ring_sequence_span(&lo, &hi);
    EXPECT_EQ(lo, first + 1);
    EXPECT_EQ(hi, first + 600);
    present_image_ring_set_frozen(1);
    present_image_ring_push(9999, rgba.data(), 8, 32, 0);
    EXPECT_EQ(present_image_ring_get_rgb(9999, &px, &w, &h), 0);
    present_image_ring_set_frozen(0);
}
