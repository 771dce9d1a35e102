// The Vulkan renderer's pure rules, without a device: the upload list's clamping, merging and
// wrapping, the letterbox rectangles of the presents, and the statistics text before any present.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "render_vk/gpu_vk_renderer.h"
#include "render_vk/vk_internal.h"

namespace {

using Rect = std::array<int32_t, 4>;

std::vector<Rect> pending() {
    int32_t raw[4 * 64];
    const int n = vk_up_pending(raw, 64);
    std::vector<Rect> out;
    for (int i = 0; i < n && i < 64; i++) out.push_back({raw[4 * i], raw[4 * i + 1], raw[4 * i + 2], raw[4 * i + 3]});
    return out;
}

struct UploadList : ::testing::Test {
    void SetUp() override { vk_up_clear(); }
    void TearDown() override { vk_up_clear(); }
};

TEST_F(UploadList, ClampsAndIgnoresEmptyRectangles) {
    vk_up_add(0, 0, 2000, 600);
    vk_up_add(10, 10, 9, 20);  // x0 > x1
    EXPECT_EQ(pending(), (std::vector<Rect>{{0, 0, 1023, 511}}));
}

TEST_F(UploadList, MergesEdgeSharingWritesOnly) {
    struct Case {
        const char* what;
        Rect a, b;
        std::vector<Rect> want;
    };
    const Case cases[] = {
        {"rows touching", {5, 10, 40, 19}, {5, 20, 40, 29}, {{5, 10, 40, 29}}},
        {"columns overlapping", {0, 3, 10, 7}, {8, 3, 30, 7}, {{0, 3, 30, 7}}},
        {"contained", {0, 0, 100, 100}, {10, 10, 20, 20}, {{0, 0, 100, 100}}},
        {"containing", {10, 10, 20, 20}, {0, 0, 100, 100}, {{0, 0, 100, 100}}},
        {"no shared edge", {0, 0, 9, 9}, {20, 20, 29, 29}, {{0, 0, 9, 9}, {20, 20, 29, 29}}},
        {"gap of one row", {5, 10, 40, 19}, {5, 21, 40, 29}, {{5, 10, 40, 19}, {5, 21, 40, 29}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vk_up_clear();
        vk_up_add(c.a[0], c.a[1], c.a[2], c.a[3]);
        vk_up_add(c.b[0], c.b[1], c.b[2], c.b[3]);
        EXPECT_EQ(pending(), c.want);
    }
}

TEST_F(UploadList, TransferWrapsAtBothEdges) {
    vk_up_add_transfer(1000, 500, 100, 20);
    EXPECT_EQ(pending(), (std::vector<Rect>{{1000, 500, 1023, 511}, {0, 500, 75, 511}, {1000, 0, 1023, 7}, {0, 0, 75, 7}}));
    vk_up_clear();
    vk_up_add_transfer(1024 + 3, 512 + 4, 2, 2);  // coordinates taken modulo the VRAM size
    EXPECT_EQ(pending(), (std::vector<Rect>{{3, 4, 4, 5}}));
    vk_up_clear();
    vk_up_add_transfer(0, 0, 0, 5);
    EXPECT_TRUE(pending().empty());
}

// Before bring-up nothing can be flushed, so a 65th rectangle keeps every write queued in one
// bounding rectangle instead of dropping one.
TEST_F(UploadList, FullListBeforeBringUpCollapsesToTheBoundingRectangle) {
    for (int i = 0; i < 64; i++) vk_up_add(i * 10, i * 4, i * 10 + 2, i * 4 + 1);
    ASSERT_EQ(pending().size(), 64u);
    vk_up_add(1000, 500, 1010, 505);
    EXPECT_EQ(pending(), (std::vector<Rect>{{0, 0, 1010, 505}}));
}

TEST(VkLetterbox, FitsThePictureAndCentresTheBars) {
    struct Case {
        int num, den, W, H;
        std::array<int, 4> want;
    };
    const Case cases[] = {
        {4, 3, 1920, 1080, {240, 0, 1680, 1080}},
        {4, 3, 1024, 1024, {0, 128, 1024, 896}},
        {4, 3, 1024, 768, {0, 0, 1024, 768}},
        {16, 9, 1920, 1080, {0, 0, 1920, 1080}},
        {16, 0, 1920, 1080, {240, 0, 1680, 1080}},  // an invalid aspect is 4:3
        {-1, 9, 1920, 1080, {240, 0, 1680, 1080}},
    };
    for (const Case& c : cases) {
        std::array<int, 4> r{};
        vk_letterbox(c.num, c.den, c.W, c.H, r.data());
        EXPECT_EQ(r, c.want) << c.num << ":" << c.den << " in " << c.W << "x" << c.H;
    }
}

TEST(VkLetterbox, ShortCpuPicturesKeepTheProportionOfA240LineFrame) {
    std::array<int, 4> r{};
    vk_cpu_present_rect(4, 3, 1920, 1080, 224, r.data());
    EXPECT_EQ(r, (std::array<int, 4>{240, 36, 1680, 1044}));
    vk_cpu_present_rect(4, 3, 1920, 1080, 240, r.data());
    EXPECT_EQ(r, (std::array<int, 4>{240, 0, 1680, 1080}));
    vk_cpu_present_rect(4, 3, 1920, 1080, 480, r.data());
    EXPECT_EQ(r, (std::array<int, 4>{240, 0, 1680, 1080}));
}

// One test, because the ring lives for the whole process: first empty, then the last 256 of 300.
TEST(VkPerfJson, KeepsTheLast256PresentsOldestFirst) {
    static char buf[131072];
    EXPECT_EQ(vk_perf_json(buf, sizeof buf, 60), 2);
    EXPECT_STREQ(buf, "[]");
    for (int i = 0; i < 300; i++) vk_perf_push();
    EXPECT_EQ(vk_perf_json(buf, sizeof buf, 0), 2);
    const int len = vk_perf_json(buf, sizeof buf, 1000);
    const std::string text(buf, static_cast<size_t>(len));
    size_t records = 0;
    for (size_t at = text.find("{\"f\":"); at != std::string::npos; at = text.find("{\"f\":", at + 1)) records++;
    EXPECT_EQ(records, 256u);
    EXPECT_EQ(text.rfind("[{\"f\":44,", 0), 0u) << text.substr(0, 40);
    EXPECT_NE(text.find("{\"f\":299,"), std::string::npos);
    EXPECT_EQ(text.back(), ']');
    // A small buffer stops adding records once the text nears its end.
    char small[600];
    const int cut = vk_perf_json(small, sizeof small, 1000);
    EXPECT_LT(cut, 1000);
}

}  // namespace
