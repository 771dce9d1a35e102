// The Vulkan renderer on a real device (lavapipe under Xvfb in CI): the demo disc booted
// in-process and presented every frame through the swapchain, the VRAM a save state reads back
// compared with a software run and the device's VRAM image with the words read back; the
// swapchain kept through a resize and a minimised window; the device copies current after a
// state load; the fault paths of staging.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <sstream>
#include <vector>

#include "gpu/gpu_display.h"
#include "tests/render_vk/vk_fixture.h"
#include "tests/support/demo_boot.h"
#include "tests/support/gpu_recording_backend.h"

namespace {

constexpr uint64_t kFrame = 40;  // past the boot and the texture upload, the cube turned

struct Capture {
    uint64_t frames = 0;
    bool vk = false;
    std::vector<uint16_t> vram;   // as a save state reads it at the capture frame
    std::vector<uint8_t> image;   // the device's VRAM image over the displayed area, top-left samples
    GpuDisplayInfo info{};
};
Capture s_cap;

int capture_frame() {
    sdl_vblank_present();
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (s_cap.vk && info.width > 0 && info.height > 0)
        vk_renderer_present_vram(info.display_x, info.display_y, info.width, info.height, 0, 1);
    if (++s_cap.frames == kFrame) {
        s_cap.vram.resize(1024 * 512);
        gr_vram_transfer_out(0, 0, 1024, 512, s_cap.vram.data());
        s_cap.info = info;
        if (s_cap.vk) {
            s_cap.image.resize(static_cast<size_t>(info.width) * info.height * 4);
            if (!vk_renderer_peek_rgba(info.display_x, info.display_y, info.width, info.height, s_cap.image.data()))
                s_cap.image.clear();
        }
        psx_cycles_set_in_device_service(0);
        psx_request_return_to_lobby();
    }
    return 0;
}

// The boxes (inclusive, VRAM pixels) of every textured primitive the recorder saw.
std::vector<std::array<int, 4>> textured_boxes() {
    std::vector<std::array<int, 4>> out;
    for (const std::string& line : psx_test::gpu_recorder_calls("tex_tri shtex_tri tex_rect tex_rect_scaled")) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        std::array<int, 4> b{1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
        auto grow = [&](int x, int y) {
            b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
        };
        int v[8];
        if (kind == "tex_rect" || kind == "tex_rect_scaled") {
            in >> v[0] >> v[1] >> v[2] >> v[3];
            grow(v[0], v[1]);
            grow(v[0] + v[2], v[1] + v[3]);
        } else {
            for (int i = 0; i < 3; i++) {
                std::string c;
                in >> v[0] >> v[1] >> v[2] >> v[3];
                if (kind == "shtex_tri") in >> c;
                grow(v[0], v[1]);
            }
        }
        out.push_back(b);
    }
    return out;
}

class VkDemo : public vk_test::VkWindowTest {
protected:
    Capture run(bool vk, int scale) {
        s_cap = Capture{};
        s_cap.vk = vk;
        const bool ok = psx_test::boot_demo_headless(
            PSX_GUEST_BIN_DIR,
            [&] {
                if (vk) return use_vk(scale);
                psx_test::gpu_recorder_install();
                return true;
            },
            capture_frame, &skip);
        if (!vk) psx_test::gpu_recorder_uninstall();
        if (ok && s_cap.vram.empty()) skip = "the demo did not reach the capture frame";
        if (!ok) s_cap.vram.clear();
        return s_cap;
    }
};

// At 1x the VRAM a save state takes is the software run's word for word, textured primitives
// included; the device image shows exactly the words read back. At 2x and 4x the top-left sample
// of every block is the read-back word, and the read-back words are those of 1x but inside
// textured primitives, whose finer picture may pack to a neighbouring texel.
TEST_F(VkDemo, PresentedDemoMatchesTheSoftwarePictureAtEveryScale) {
    const Capture sw = run(false, 1);
    if (sw.vram.empty()) GTEST_SKIP() << skip;
    const auto boxes = textured_boxes();
    ASSERT_FALSE(boxes.empty()) << "the recorder saw no textured primitive";
    std::vector<uint8_t> in_tex(1024 * 512, 0);
    for (const auto& b : boxes)
        for (int y = std::max(b[1], 0); y <= std::min(b[3], 511); y++)
            for (int x = std::max(b[0], 0); x <= std::min(b[2], 1023); x++) in_tex[y * 1024 + x] = 1;
    int textured_area = 0;
    for (uint8_t t : in_tex) textured_area += t;
    for (int scale : {1, 2, 4}) {
        SCOPED_TRACE(scale);
        uint64_t presents_before = 0;
        vk_renderer_present_stats(nullptr, nullptr, &presents_before, nullptr);
        const Capture vk = run(true, scale);
        if (vk.vram.empty()) GTEST_SKIP() << skip;
        ASSERT_EQ(gr_scale(), scale);
        const GpuDisplayInfo& info = vk.info;
        ASSERT_GT(info.width, 0);
        int outside = 0, inside = 0;
        for (int i = 0; i < 1024 * 512; i++)
            if (sw.vram[i] != vk.vram[i]) (in_tex[i] ? inside : outside)++;
        EXPECT_EQ(outside, 0) << "pixels differ outside textured primitives";
        EXPECT_LE(inside, scale == 1 ? 0 : textured_area / 20) << "of " << textured_area << " textured pixels";
        ASSERT_FALSE(vk.image.empty()) << "no read-back of the device image";
        int wrong = 0;
        for (int y = 0; y < info.height; y++)
            for (int x = 0; x < info.width; x++) {
                const size_t i = static_cast<size_t>(y) * info.width + x;
                uint32_t got;
                memcpy(&got, &vk.image[i * 4], 4);
                wrong += got != vk_test::rgba_of(vk.vram[((info.display_y + y) & 511) * 1024 + ((info.display_x + x) & 1023)]);
            }
        EXPECT_EQ(wrong, 0) << "of " << info.width * info.height << " displayed pixels";
        uint64_t presents = 0;
        vk_renderer_present_stats(nullptr, nullptr, &presents, nullptr);
        EXPECT_GE(presents - presents_before, kFrame - 5) << "frames were dropped";
        vk_renderer_shutdown();
    }
}

class VkPresent : public vk_test::VkWindowTest {
protected:
    bool start() {
        gpu_init();
        gpu_reset_state(1);
        return use_vk(1);
    }
    void pump() {
        SDL_Event e;
        for (int i = 0; i < 20; i++) {
            SDL_PumpEvents();
            while (SDL_PollEvent(&e)) {
            }
        }
    }
};

TEST_F(VkPresent, SwapchainFollowsAResizeAndAMinimisedWindowKeepsRunning) {
    if (!start()) GTEST_SKIP() << skip;
    int w = 0, h = 0;
    uint64_t p0 = 0, presents = 0, chains = 0;  // counted over the process: this test's are the difference
    vk_renderer_present_stats(nullptr, nullptr, &p0, nullptr);
    ASSERT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 1), 1);
    vk_renderer_present_stats(&w, &h, &presents, &chains);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(presents - p0, 1u);
    SDL_SetWindowSize(win, 300, 200);
    pump();
    int dw = 0, dh = 0;
    SDL_Vulkan_GetDrawableSize(win, &dw, &dh);
    if (dw != 300 || dh != 200) GTEST_SKIP() << "window came up " << dw << "x" << dh;
    ASSERT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 1), 1);
    uint64_t chains_after = 0;
    vk_renderer_present_stats(&w, &h, &presents, &chains_after);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(chains_after, chains + 1);
    EXPECT_EQ(presents - p0, 2u);

    SDL_MinimizeWindow(win);
    pump();
    if (SDL_GetWindowFlags(win) & SDL_WINDOW_MINIMIZED) {
        // Nothing to draw into: the frame is dropped, the session goes on.
        EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 1), 1);
        vk_renderer_present_blank();
        vk_renderer_present_stats(nullptr, nullptr, &presents, nullptr);
        EXPECT_EQ(presents - p0, 2u);
        SDL_RestoreWindow(win);
        pump();
    }
    ASSERT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 1), 1);
    vk_renderer_present_stats(nullptr, nullptr, &presents, nullptr);
    EXPECT_EQ(presents - p0, 3u);
}

// A swapchain that cannot be made again after a resize leaves none: the frame is dropped, the
// session goes on, and the next present makes it.
TEST_F(VkPresent, FailedSwapchainRecreationIsRetriedAtTheNextPresent) {
    if (!start()) GTEST_SKIP() << skip;
    uint64_t p0 = 0, presents = 0;
    ASSERT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 1), 1);
    vk_renderer_present_stats(nullptr, nullptr, &p0, nullptr);
    SDL_SetWindowSize(win, 300, 200);
    pump();
    int dw = 0, dh = 0, w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(win, &dw, &dh);
    if (dw != 300 || dh != 200) GTEST_SKIP() << "window came up " << dw << "x" << dh;
    vk_renderer_fail_next_swapchain(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 1), 1);
    vk_renderer_present_blank();  // the second attempt succeeds
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("ambertide: vulkan: vkCreateSwapchainKHR failed\n"), std::string::npos) << said;
    vk_renderer_present_stats(&w, &h, &presents, nullptr);
    EXPECT_EQ(presents - p0, 1u) << "the first frame dropped, the second shown";
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
}

// A state load replaces the CPU-side VRAM behind the renderer's back; the re-staging makes the
// device copy equal to it, and a transfer queued after it is not lost.
TEST_F(VkPresent, RestagingAfterAStateLoadAndQueuedTransfersReachTheDevice) {
    if (!start()) GTEST_SKIP() << skip;
    std::mt19937 rng(65);
    uint16_t* v = gpu_get_vram();
    for (int i = 0; i < 1024 * 512; i++) v[i] = static_cast<uint16_t>(rng());
    vk_renderer_restage_vram_after_savestate();
    const uint16_t block[4] = {0x8000, 0x7FFF, 0x001F, 0x0000};
    gr_vram_transfer_in(1022, 511, 2, 2, block);  // wraps at both edges
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{1022, 511}, std::pair{0, 511}, std::pair{1022, 0}, std::pair{500, 300}}) {
        std::vector<uint8_t> got(2 * 1 * 4);
        ASSERT_TRUE(vk_renderer_peek_rgba(x, y, 2, 1, got.data()));
        for (int i = 0; i < 2; i++) {
            uint32_t px;
            memcpy(&px, &got[i * 4], 4);
            EXPECT_EQ(px, vk_test::rgba_of(v[y * 1024 + ((x + i) & 1023)])) << x + i << "," << y;
        }
    }
    std::vector<uint8_t> one(4);
    ASSERT_TRUE(vk_renderer_peek_rgba(1022, 511, 1, 1, one.data()));
    EXPECT_EQ(one, (std::vector<uint8_t>{0, 0, 0, 255}));  // 0x8000: black with the mask bit
    ASSERT_TRUE(vk_renderer_peek_rgba(1023, 511, 1, 1, one.data()));
    EXPECT_EQ(one, (std::vector<uint8_t>{248, 248, 248, 0}));
    EXPECT_FALSE(vk_renderer_peek_rgba(1020, 0, 8, 1, one.data()));  // outside VRAM
}

// Without a staging buffer nothing is copied, and nothing is lost: the writes stay queued, a
// read-back in the meantime reports failure instead of stale pixels, and the next one is current.
TEST_F(VkPresent, FailedStagingKeepsWritesQueuedAndNeverReadsBackStale) {
    gpu_init();
    gpu_reset_state(1);
    uint16_t* v = gpu_get_vram();
    for (int i = 0; i < 1024 * 512; i++) v[i] = static_cast<uint16_t>(i * 7);
    vk_renderer_fail_next_staging(2);  // the first upload at bring-up, then the first read-back's
    if (!use_vk(1)) GTEST_SKIP() << skip;
    int32_t queued[4 * 64];
    ASSERT_EQ(vk_up_pending(queued, 64), 1);
    std::vector<uint8_t> px(16 * 4);
    EXPECT_FALSE(vk_renderer_peek_rgba(100, 100, 16, 1, px.data()));
    ASSERT_TRUE(vk_renderer_peek_rgba(100, 100, 16, 1, px.data()));
    for (int i = 0; i < 16; i++) {
        uint32_t got;
        memcpy(&got, &px[i * 4], 4);
        EXPECT_EQ(got, vk_test::rgba_of(v[100 * 1024 + 100 + i])) << i;
    }
    EXPECT_EQ(vk_up_pending(queued, 64), 0);
}

}  // namespace
