// What the Vulkan presenter puts into the window, read back from the X server: the VRAM picture
// and a native-wide side surface, letterboxed over black bars, drawn by the present pass and, on
// a device where the pass cannot be made, by the image blit, with the same pixels either way; a
// picture the CPU built; the host's overlays on top.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "render_vk/vk_internal.h"
#include "tests/render_vk/vk_fixture.h"
#include "tests/support/product_harness.h"

namespace {

constexpr int kW = 160, kH = 120;  // the fixture's window

class VkPresentPass : public vk_test::VkWindowTest {
protected:
    // The window is read back from the X server, so it gets a server of its own: on a shared one
    // another test's window at the same place covers it (a run beside the OpenGL window tests
    // read their pixels).
    void SetUp() override {
        if (!own.ok()) GTEST_SKIP() << "no X server of the test's own: " << own.error();
        on_own.emplace(own);
        VkWindowTest::SetUp();
    }
    // blit: the device cannot make the present pass, as if it lacked one.
    bool start(bool blit) {
        gpu_init();
        gpu_reset_state(1);
        vk_renderer_set_present_mode(0);  // immediate: each present reaches the window at once
        vk_renderer_set_display_aspect(4, 3);
        if (!use_vk(1)) return false;
        if (blit) vk_renderer_fail_present_pass();
        display = XOpenDisplay(nullptr);
        SDL_SysWMinfo wm;
        SDL_VERSION(&wm.version);
        if (!display || !SDL_GetWindowWMInfo(win, &wm) || wm.subsystem != SDL_SYSWM_X11) {
            skip = "no X11 window to read back";
            return false;
        }
        xwin = wm.info.x11.window;
        return true;
    }
    void TearDown() override {
        vk_present_set_host(nullptr);
        gr_wide_configure(0, 0);
        vk_renderer_set_display_aspect(4, 3);
        vk_renderer_set_present_mode(1);
        if (display) XCloseDisplay(display);
        display = nullptr;
        VkWindowTest::TearDown();
        on_own.reset();
    }
    // The window's pixels (0xRRGGBB), row after row.
    std::vector<uint32_t> grab() {
        std::vector<uint32_t> out;
        XImage* img = XGetImage(display, xwin, 0, 0, static_cast<unsigned>(gw), static_cast<unsigned>(gh), AllPlanes, ZPixmap);
        if (!img) return out;
        for (int y = 0; y < gh; y++)
            for (int x = 0; x < gw; x++) out.push_back(static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFFu);
        XDestroyImage(img);
        return out;
    }
    // Pixels of the window that differ from `want`. The X server shows a present once it has
    // handled the copy the driver sent, which a loaded machine may take long to do: the window is
    // read until it matches, the limit only ending a present that never came.
    int differing(const std::vector<uint32_t>& want) {
        int wrong = -1;
        psx_test::poll_until([&] {
            const std::vector<uint32_t> got = grab();
            if (got.size() != want.size()) return false;
            wrong = 0;
            for (size_t i = 0; i < got.size(); i++) wrong += got[i] != want[i];
            return wrong == 0;
        }, psx_test::kReactLimit);
        return wrong;
    }
    psx_test::XServer own;
    std::optional<psx_test::ScopedDisplay> on_own;  // DISPLAY names `own` from SetUp to TearDown
    Display* display = nullptr;
    Window xwin = 0;
    int gw = kW, gh = kH;  // the window's size
};

uint32_t rgb_of(uint16_t p) { return ((p & 31u) << 19) | (((p >> 5) & 31u) << 11) | (((p >> 10) & 31u) << 3); }

// A VRAM rectangle shown 1:1, doubled, and letterboxed at 2:1 between bars; the mask bit never
// shows. The blit's picture is the pass's, and the switch to it is said once.
TEST_F(VkPresentPass, VramPictureIsTheSameThroughThePassAndTheBlit) {
    for (bool blit : {false, true}) {
        SCOPED_TRACE(blit ? "blit" : "present pass");
        if (!start(blit)) GTEST_SKIP() << skip;
        std::mt19937 rng(104);
        std::vector<uint16_t> words(160 * 120);
        for (uint16_t& w : words) w = static_cast<uint16_t>(rng());
        gr_vram_transfer_in(100, 50, 160, 120, words.data());
        auto word = [&](int x, int y) { return words[static_cast<size_t>(y) * 160 + x]; };
        std::string said;  // what the presents printed
        struct Case {
            const char* what;
            int num, den, w, h;  // the aspect and the VRAM rectangle at (100, 50)
            int top, rows, zoom;  // where the picture lands in the window
        } cases[] = {
            {"1:1", 4, 3, 160, 120, 0, 120, 1},
            {"doubled", 4, 3, 80, 60, 0, 120, 2},
            {"2:1 letterbox", 2, 1, 160, 80, 20, 80, 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            vk_renderer_set_display_aspect(c.num, c.den);
            testing::internal::CaptureStdout();
            const int presented = vk_renderer_present_vram(100, 50, c.w, c.h, 0, 0);
            said += testing::internal::GetCapturedStdout();
            ASSERT_EQ(presented, 1);
            std::vector<uint32_t> want(kW * kH, 0);
            for (int y = 0; y < c.rows; y++)
                for (int x = 0; x < kW; x++) want[(c.top + y) * kW + x] = rgb_of(word(x / c.zoom, y / c.zoom));
            EXPECT_EQ(differing(want), 0) << "of " << kW * kH << " window pixels";
        }
        const std::string line = "ambertide: vulkan: present pass unavailable, using blit\n";
        const size_t at = said.find(line);
        if (blit) {
            EXPECT_NE(at, std::string::npos) << said;
            EXPECT_EQ(said.find(line, at + 1), std::string::npos) << "said more than once:\n" << said;
        } else {
            EXPECT_EQ(at, std::string::npos) << said;
        }
        vk_renderer_shutdown();
        if (display) XCloseDisplay(display);
        display = nullptr;
    }
}

// A picture the CPU built (the 24-bit movie display) is blitted in its own colours (B G R A
// words): 320 x 240 fills a 320 x 240 window, 320 x 224 keeps the proportion of a 240-line frame
// between bars of 8 rows; a picture with no pixels shows a black frame.
TEST_F(VkPresentPass, CpuPictureIsShownInItsOwnColours) {
    if (!start(false)) GTEST_SKIP() << skip;
    SDL_SetWindowSize(win, 320, 240);
    SDL_Event e;
    for (int i = 0; i < 20; i++) {
        SDL_PumpEvents();
        while (SDL_PollEvent(&e)) {
        }
    }
    int dw = 0, dh = 0;
    SDL_Vulkan_GetDrawableSize(win, &dw, &dh);
    if (dw != 320 || dh != 240) GTEST_SKIP() << "window came up " << dw << "x" << dh;
    gw = 320, gh = 240;
    std::mt19937 rng(106);
    std::vector<uint32_t> pic(320 * 240);
    for (uint32_t& p : pic) p = 0xFF000000u | (static_cast<uint32_t>(rng()) & 0xFFFFFFu);
    for (int h : {240, 224}) {
        SCOPED_TRACE(h);
        vk_renderer_present_cpu(pic.data(), 320, h, 0, 1);
        const int top = (240 - h) / 2;
        std::vector<uint32_t> want(320 * 240, 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < 320; x++) want[(top + y) * 320 + x] = pic[y * 320 + x] & 0xFFFFFFu;
        EXPECT_EQ(differing(want), 0) << "of " << 320 * 240 << " window pixels";
    }
    vk_renderer_present_cpu(nullptr, 0, 0, 0, 1);
    EXPECT_EQ(differing(std::vector<uint32_t>(320 * 240, 0)), 0);
}

// The host's overlay images, one solid colour each, copied over every presented frame at their
// places in the specified order (a later one covers an earlier one), clipped at the window's edges:
// the message at (8, 8), the volume bar at the right edge, the rewind panel sliding in at the
// bottom, the in-game menu centred (wider than the window here), the recording mark top right.
struct Overlay {
    uint32_t colour;
    int w, h;
    std::vector<uint32_t> px;
};
Overlay g_ov[5];
int g_done = 0;
void ov_get(int i, const uint32_t** px, int* w, int* h) {
    g_ov[i].px.assign(static_cast<size_t>(g_ov[i].w) * g_ov[i].h, g_ov[i].colour);
    *px = g_ov[i].px.data(), *w = g_ov[i].w, *h = g_ov[i].h;
}
const VkPresentHost kOverlayHost = {
    [](const uint32_t** px, int* w, int* h) { ov_get(0, px, w, h); },
    [](const uint32_t** px, int* w, int* h) { ov_get(1, px, w, h); },
    [](const uint32_t** px, int* w, int* h, float* slide) {
        ov_get(2, px, w, h);
        *slide = 0.5f;
    },
    [](const uint32_t** px, int* w, int* h) { ov_get(3, px, w, h); },
    [](const uint32_t** px, int* w, int* h) { ov_get(4, px, w, h); },
    [](const uint32_t** px, int*, int*) { *px = nullptr; },
    [] { g_done++; },
};

TEST_F(VkPresentPass, OverlaysAreCopiedOverEveryFrameAtTheirPlaces) {
    if (!start(false)) GTEST_SKIP() << skip;
    g_ov[0] = {0xFF112233u, 20, 10, {}};
    g_ov[1] = {0xFF445566u, 6, 30, {}};
    g_ov[2] = {0xFF778899u, 30, 20, {}};
    g_ov[3] = {0xFFAABBCCu, 200, 10, {}};
    g_ov[4] = {0xFFDDEEFFu, 10, 4, {}};
    const int pos[5][2] = {{8, 8}, {kW - 6 - 8, (kH - 30) / 2}, {(kW - 30) / 2, kH - 10}, {0, (kH - 10) / 2}, {kW - 10 - 8, 8}};
    std::vector<uint32_t> want(kW * kH, 0);
    for (int i = 0; i < 5; i++)
        for (int y = 0; y < g_ov[i].h; y++)
            for (int x = 0; x < g_ov[i].w; x++) {
                const int wx = pos[i][0] + x, wy = pos[i][1] + y;
                if (wx < kW && wy < kH) want[wy * kW + wx] = g_ov[i].colour & 0xFFFFFFu;
            }
    vk_present_set_host(&kOverlayHost);
    g_done = 0;
    vk_renderer_present_blank();
    EXPECT_EQ(differing(want), 0) << "over a black frame";
    gr_fill_rect(0, 0, 320, 240, 0);
    ASSERT_EQ(vk_renderer_present_vram(0, 0, 160, 120, 0, 1), 1);
    EXPECT_EQ(differing(want), 0) << "over the VRAM picture";
    EXPECT_EQ(g_done, 2) << "the host hears of every present";
}

// The whole width of a 400-wide surface with 40-pixel margins is shown at 4*400 : 3*320, the 4:3
// picture widened by its margins: 160 x 96 between bars of 12 rows. Each window pixel shows the
// surface texel under its centre (2.5 texels a pixel, so no centre falls on a texel edge).
TEST_F(VkPresentPass, WideSurfaceIsShownWholeAtItsWiderAspect) {
    constexpr uint16_t kMargin = 0x001F, kBack = 0x2108, kBox = 0x7FE0;
    for (bool blit : {false, true}) {
        SCOPED_TRACE(blit ? "blit" : "present pass");
        if (!start(blit)) GTEST_SKIP() << skip;
        gr_wide_configure(400, 40);
        gr_wide_set_target(0);
        ASSERT_EQ(g_vkw.cur, 0);
        gr_wide_clear(0, 0, 240, kBack);
        gr_wide_clear_margins(0, 0, 240, kMargin, 3);
        gr_draw_flat_rect(10, 30, 57, 101, kBox);
        std::vector<uint32_t> surface(400 * 240);
        ASSERT_EQ(gr_render_wide_display(surface.data(), 400 * 4, 0, 0, 240), 400 * 240);
        uint64_t before = 0, after = 0;
        vk_renderer_present_stats(nullptr, nullptr, &before, nullptr);
        EXPECT_EQ(vk_renderer_present_wide(7, 0, 240, 0), 0) << "no surface for that base";
        vk_renderer_present_stats(nullptr, nullptr, &after, nullptr);
        EXPECT_EQ(after, before) << "and nothing was presented";
        ASSERT_EQ(vk_renderer_present_wide(0, 0, 240, 0), 1);
        std::vector<uint32_t> want(kW * kH, 0);
        for (int y = 0; y < 96; y++)
            for (int x = 0; x < kW; x++) {
                const int sx = (5 * x + 2) / 2, sy = (5 * y + 2) / 2;  // floor(2.5 * (i + 0.5))
                want[(12 + y) * kW + x] = surface[sy * 400 + sx] & 0xFFFFFFu;
            }
        EXPECT_EQ(differing(want), 0) << "of " << kW * kH << " window pixels";
        EXPECT_EQ(want[60 * kW + 0], rgb_of(kMargin));
        EXPECT_EQ(want[60 * kW + 80], rgb_of(kBack));
        vk_renderer_shutdown();
        if (display) XCloseDisplay(display);
        display = nullptr;
    }
}

}  // namespace
