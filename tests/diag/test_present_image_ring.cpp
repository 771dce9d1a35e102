// Present image ring: thumbnail widths, the box filter, the ring's turnover, and pushes from
// another thread than the fetches.
#include "diag/present_image_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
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
    // One column of 360 rows, three a box: (8 + 8 + 7) / 3 is 7 by integer division, which is 0 at
    // five bits; a quotient rounded up would give 8.
    std::vector<uint32_t> row3(360);
    for (size_t i = 0; i < row3.size(); ++i) row3[i] = i % 3 == 2 ? 0x070000u : 0x080000u;
    present_image_ring_push_argb(7, row3.data(), 1, 360, 1);
    ASSERT_EQ(present_image_ring_get_rgb(7, &px, &w, &h), 1);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(px[0], 0);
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

// A presenter on another thread pushes while the emulation thread fetches: every fetched
// thumbnail is one whole push (one colour, the one its frame number was pushed with), never a
// header of one push over the pixels of another.
TEST(PresentImageRing, AFetchNeverMixesTwoPushes) {
    constexpr int kPushes = 3000, kWidth = 96;
    auto colour = [](uint32_t frame) { return uint8_t(8 * (frame % 31)); };
    std::atomic<bool> done{false};
    std::thread presenter([&] {
        std::vector<uint8_t> rgba(4 * kWidth * 120);
        for (uint32_t f = 1; f <= uint32_t(kPushes); ++f) {
            for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = colour(f), rgba[i + 1] = rgba[i + 2] = 0;
            present_image_ring_push(1000000 + f, rgba.data(), kWidth, kWidth * 4, 0);
        }
        done = true;
    });
    int checked = 0;
    // Fetches the newest while the presenter runs, and once more after it ended.
    for (bool last = false; !last;) {
        last = done.load();
        uint32_t lo = 0, hi = 0;
        present_image_ring_sequence_span(&lo, &hi);
        uint8_t* px = nullptr;
        int w = 0, h = 0;
        uint32_t frame = 0;
        if (!present_image_ring_get_sequence_rgb(hi, &px, &w, &h, &frame)) continue;
        if (frame > 1000000 && w == kWidth) {
            ++checked;
            const uint8_t want = colour(frame - 1000000);
            int mixed = 0;
            for (int i = 0; i < w * h; ++i) mixed += px[3 * i] != want;
            EXPECT_EQ(mixed, 0) << "frame " << frame;
        }
        std::free(px);
    }
    presenter.join();
    EXPECT_GT(checked, 0);
}
