// The frame blend and the flash guard on small frames of our own: the blend's byte-wise mean and
// what it keeps, the guard's limiting step, its flash count and hold, and the rules for bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "host/video/vantor_flash_guard.h"
#include "host/video/vantor_frame_blend.h"

namespace {

uint32_t grey(int v, uint32_t alpha = 0xFF) { return alpha << 24 | uint32_t(v) << 16 | uint32_t(v) << 8 | uint32_t(v); }

// A w x h frame of one pixel value, rows padded to `pad` extra pixels holding a marker.
struct Frame {
    int w, h, stride_px;
    std::vector<uint32_t> px;
    Frame(int w_, int h_, uint32_t v, int pad = 0) : w(w_), h(h_), stride_px(w_ + pad), px(size_t(stride_px) * h_, 0xDEADBEEF) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px[size_t(y) * stride_px + x] = v;
    }
    uint32_t at(int x, int y) const { return px[size_t(y) * stride_px + x]; }
    int stride() const { return stride_px * 4; }
};

TEST(FrameBlend, BlendsWithThePreviousFrameAndKeepsTheUnblendedOne) {
    vantor_frame_blend* b = vantor_frame_blend_create();
    ASSERT_NE(b, nullptr);
    Frame a(6, 3, 0x10FF0301u, 2), c(6, 3, 0x21000402u, 2);
    EXPECT_EQ(vantor_frame_blend_apply_holding(b, a.px.data(), a.w, a.h, a.stride()), 0) << "nothing held yet";
    EXPECT_EQ(a.at(0, 0), 0x10FF0301u) << "and the frame is left alone";
    EXPECT_EQ(vantor_frame_blend_apply(b, a.px.data(), a.w, a.h, a.stride()), 0) << "the first frame is only kept";
    EXPECT_EQ(vantor_frame_blend_apply(b, c.px.data(), c.w, c.h, c.stride()), 1);
    // Byte-wise floor means: 0x10/0x21 -> 0x18, 0xFF/0x00 -> 0x7F, 0x03/0x04 -> 0x03, 0x01/0x02 -> 0x01.
    EXPECT_EQ(c.at(5, 2), 0x187F0301u);
    EXPECT_EQ(c.at(6, 0), 0xDEADBEEFu) << "the row padding is not touched";
    // The unblended second frame is the next previous one.
    Frame d(6, 3, 0x21000402u);
    EXPECT_EQ(vantor_frame_blend_apply(b, d.px.data(), d.w, d.h, d.stride()), 1);
    EXPECT_EQ(d.at(0, 0), 0x21000402u);
    // Holding blends against the held frame without replacing it.
    Frame e(6, 3, 0x01000000u), f(6, 3, 0x01000000u);
    EXPECT_EQ(vantor_frame_blend_apply_holding(b, e.px.data(), e.w, e.h, e.stride()), 1);
    EXPECT_EQ(vantor_frame_blend_apply_holding(b, f.px.data(), f.w, f.h, f.stride()), 1);
    EXPECT_EQ(e.at(1, 1), f.at(1, 1));
    EXPECT_EQ(e.at(1, 1), 0x11000201u);
    // A new size starts over; so does a reset.
    Frame g(4, 4, 0);
    EXPECT_EQ(vantor_frame_blend_apply(b, g.px.data(), g.w, g.h, g.stride()), 0);
    vantor_frame_blend_reset(b);
    EXPECT_EQ(vantor_frame_blend_apply(b, g.px.data(), g.w, g.h, g.stride()), 0);
    // Refusals change nothing.
    EXPECT_EQ(vantor_frame_blend_apply(b, g.px.data(), g.w, g.h, 4 * g.w - 1), 0);
    EXPECT_EQ(vantor_frame_blend_apply(b, nullptr, 4, 4, 16), 0);
    EXPECT_EQ(vantor_frame_blend_apply(b, g.px.data(), 0, 4, 16), 0);
    EXPECT_EQ(vantor_frame_blend_apply(nullptr, g.px.data(), 4, 4, 16), 0);
    vantor_frame_blend_destroy(b);
    vantor_frame_blend_destroy(nullptr);
}

TEST(FlashGuard, LimitsALargeStepToTheLimitAndLetsALastingChangeThrough) {
    vantor_flash_guard* g = vantor_flash_guard_create();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(vantor_flash_guard_get_limit(g), 12);
    Frame dark(16, 8, grey(50, 0x80));
    EXPECT_EQ(vantor_flash_guard_apply(g, dark.px.data(), dark.w, dark.h, dark.stride()), 0) << "the reference";
    // A rise of 100 on every channel: gain 12 x 256 / 100 = 30, so each byte moves by
    // (100 x 30) >> 8 = 11 of its 100; the frame's own alpha stays.
    Frame bright(16, 8, grey(150, 0x40));
    EXPECT_EQ(vantor_flash_guard_apply(g, bright.px.data(), bright.w, bright.h, bright.stride()), 1);
    EXPECT_EQ(bright.at(3, 3), grey(61, 0x40));
    // The same bright picture again: still far from the output, limited once more from 61.
    Frame again(16, 8, grey(150));
    EXPECT_EQ(vantor_flash_guard_apply(g, again.px.data(), again.w, again.h, again.stride()), 1);
    EXPECT_EQ(again.at(0, 0) & 0xFF, 61u + ((89u * (12 * 256 / 89)) >> 8));
    // Outside a hold two limited frames in a row are the most: a lasting change then shows whole.
    Frame third(16, 8, grey(150));
    EXPECT_EQ(vantor_flash_guard_apply(g, third.px.data(), third.w, third.h, third.stride()), 0);
    EXPECT_EQ(third.at(0, 0), grey(150));
    vantor_flash_guard_stats st;
    vantor_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.frames, 4u);
    EXPECT_EQ(st.limited, 2u);
    EXPECT_EQ(st.flashes, 0u) << "one direction only is no flash";
    EXPECT_EQ(st.max_change, 100);
    vantor_flash_guard_destroy(g);
}

TEST(FlashGuard, AlternatingJumpsCountOneFlashAndHoldForFortyFourFrames) {
    vantor_flash_guard* g = vantor_flash_guard_create();
    ASSERT_NE(g, nullptr);
    int out_prev = -1, biggest_step = 0;
    // Black, white, black, white ...: the first reversal counts the flash and starts the hold;
    // later reversals during the hold renew it without counting again.
    for (int i = 0; i < 20; ++i) {
        Frame f(8, 4, grey(i % 2 ? 255 : 0));
        vantor_flash_guard_apply(g, f.px.data(), f.w, f.h, f.stride());
        const int out = int(f.at(0, 0) & 0xFF);
        if (out_prev >= 0) biggest_step = std::max(biggest_step, std::abs(out - out_prev));
        out_prev = out;
    }
    vantor_flash_guard_stats st;
    vantor_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.flashes, 1u);
    EXPECT_EQ(st.holding, 1);
    EXPECT_LE(biggest_step, 12) << "no output frame moved by more than the limit";
    // The white picture standing still counts the hold down: 44 frames after the last reversal
    // (the white frame 19) it is over.
    for (int i = 0; i < 43; ++i) {
        Frame f(8, 4, grey(255));
        vantor_flash_guard_apply(g, f.px.data(), f.w, f.h, f.stride());
    }
    vantor_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.holding, 1);
    Frame last(8, 4, grey(255));
    vantor_flash_guard_apply(g, last.px.data(), last.w, last.h, last.stride());
    vantor_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.holding, 0);
    vantor_flash_guard_reset(g);
    vantor_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.flashes, 1u) << "a reset keeps the statistics";
    vantor_flash_guard_destroy(g);
}

TEST(FlashGuard, OffAndRefusedInputsChangeNothing) {
    vantor_flash_guard* g = vantor_flash_guard_create();
    ASSERT_NE(g, nullptr);
    Frame a(8, 4, grey(0)), b(8, 4, grey(255));
    vantor_flash_guard_set_limit(g, 0);
    EXPECT_EQ(vantor_flash_guard_apply(g, a.px.data(), a.w, a.h, a.stride()), 0);
    EXPECT_EQ(vantor_flash_guard_apply(g, b.px.data(), b.w, b.h, b.stride()), 0);
    EXPECT_EQ(b.at(0, 0), grey(255)) << "limit 0 is off";
    vantor_flash_guard_set_limit(g, 900);
    EXPECT_EQ(vantor_flash_guard_get_limit(g), 255);
    vantor_flash_guard_set_limit(g, -4);
    EXPECT_EQ(vantor_flash_guard_get_limit(g), 0);
    vantor_flash_guard_set_limit(g, 12);
    EXPECT_EQ(vantor_flash_guard_apply(g, a.px.data(), a.w, a.h, 4 * a.w - 4), 0) << "stride too small";
    EXPECT_EQ(vantor_flash_guard_apply(g, nullptr, 8, 4, 32), 0);
    EXPECT_EQ(vantor_flash_guard_get_limit(nullptr), 0);
    vantor_flash_guard_stats st;
    st.frames = 99;
    vantor_flash_guard_get_stats(nullptr, &st);
    EXPECT_EQ(st.frames, 0u);
    EXPECT_EQ(st.max_change, 0);
    vantor_flash_guard_destroy(g);
    vantor_flash_guard_destroy(nullptr);
}

}  // namespace
