// Drawing time under the default models: GPUSTAT's command and DMA-block readiness stay clear for
// as long as the commands accepted so far take to draw (the reference cost in ticks, two a CPU
// cycle), one command's time running on from where the last one's ends; a GP1 reset ends it.
#include "core/psx_cycles.h"
#include "gpu/gpu_internal.h"
#include "tests/gpu/gpu_fixture.h"


namespace {

constexpr uint32_t kReady = 1u << 26 | 1u << 28;

void gp0(const std::vector<uint32_t>& words) {
    for (uint32_t w : words) gpu_write_gp0(w);
}

class GpuBusyTest : public GpuTest {
protected:
    void SetUp() override {
        psx_cycles_set_count(1000);
        GpuTest::SetUp();
        psx_cycles_set_count(1'000'000);  // the fixture's set-up words are drawn by now
    }
    static uint32_t ready() { return gpu_read_gpustat() & kReady; }
    // Cycles until the GPU reports itself ready again, stepping one cycle at a time.
    static uint64_t cycles_to_ready() {
        const uint64_t t0 = psx_cycles_count();
        while (ready() != kReady && psx_cycles_count() - t0 < 1'000'000) psx_cycles_set_count(psx_cycles_count() + 1);
        return psx_cycles_count() - t0;
    }
};

TEST_F(GpuBusyTest, EachCommandKeepsTheGpuBusyForItsCost) {
    // Flat, semi-transparent and textured 16x16 rectangles at x 0: 18 + 256, 18 + 16 x 24 and
    // 18 + 2 x 256 ticks (the console draws textured rectangles at two ticks a pixel); a fill of
    // 32 x 8: 48 + 8 x (2 x 2 + 9) and 15/13 of that, as the console's fills take; a 4 x 2 VRAM
    // copy 2.6 ticks a pixel and 2 (the console's copies); a texture-page word 2. A flat 16x16
    // quad: 84 + 46 for its triangles, 256 for its pixels and 13 for each of its triangles' 2 x 16
    // rows (the console's quads take a cost a row); half of it above the drawing area keeps 128
    // pixels and 2 x 8 rows, and the model's 2 for each of the first triangle's 8 rows above.
    // Textured quads, shaded or not, semi-transparent or not, take 5.4 ticks for each of their
    // triangles' 136 and 120 pixels (the console's textured quads, where the reference charges 2).
    // Ticks are half cycles, rounded up.
    const struct {
        const char* what;
        std::vector<uint32_t> words;
        uint64_t cycles;
    } cases[] = {
        {"flat rectangle", {0x78FFFFFFu, gpu_vtx(0, 0)}, (18 + 256 + 1) / 2},
        {"semi-transparent rectangle", {0x7AFFFFFFu, gpu_vtx(0, 0)}, (18 + 16 * 24 + 1) / 2},
        {"textured rectangle", {0x7C808080u, gpu_vtx(0, 0), 0}, (18 + 2 * 256 + 1) / 2},
        {"textured semi-transparent rectangle", {0x7E808080u, gpu_vtx(0, 0), 0}, (18 + 2 * 256 + 1) / 2},
        {"fill", {0x02000000u, 0, 32u | 8u << 16}, ((48 + 8 * 13) * 15 / 13 + 1) / 2},
        {"VRAM copy", {0x80000000u, 0, gpu_vtx(100, 100), 4u | 2u << 16}, (8 * 13 / 5 + 2 + 1) / 2},
        {"flat quad", {0x28FFFFFFu, gpu_vtx(0, 0), gpu_vtx(16, 0), gpu_vtx(0, 16), gpu_vtx(16, 16)},
         (84 + 46 + 256 + 13 * 32 + 1) / 2},
        {"flat quad half above the drawing area",
         {0x28FFFFFFu, gpu_vtx(0, -8), gpu_vtx(16, -8), gpu_vtx(0, 8), gpu_vtx(16, 8)}, (84 + 46 + 128 + 13 * 16 + 2 * 8 + 1) / 2},
        {"textured quad", {0x2C808080u, gpu_vtx(0, 0), 0, gpu_vtx(16, 0), 0, gpu_vtx(0, 16), 0, gpu_vtx(16, 16), 0},
         (264 + 226 + 136 * 27 / 5 + 120 * 27 / 5 + 13 * 32 + 1) / 2},
        {"textured semi-transparent quad",
         {0x2E808080u, gpu_vtx(0, 0), 0, gpu_vtx(16, 0), 0, gpu_vtx(0, 16), 0, gpu_vtx(16, 16), 0},
         (264 + 226 + 136 * 27 / 5 + 120 * 27 / 5 + 13 * 32 + 1) / 2},
        {"shaded textured quad",
         {0x3C808080u, gpu_vtx(0, 0), 0, 0x808080u, gpu_vtx(16, 0), 0, 0x808080u, gpu_vtx(0, 16), 0, 0x808080u,
          gpu_vtx(16, 16), 0},
         (534 + 496 + 136 * 27 / 5 + 120 * 27 / 5 + 13 * 32 + 1) / 2},
        {"texture page", {0xE1000000u}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ready(), kReady);
        gp0(c.words);
        EXPECT_EQ(cycles_to_ready(), c.cycles);
    }
}

TEST_F(GpuBusyTest, CommandsQueueBehindTheDrawingAndAResetEndsIt) {
    // 48 + 64 x 17 ticks, 15/13 of it as the console's fills take: 1,311 ticks, 656 cycles.
    const std::vector<uint32_t> fill = {0x02000000u, 0, 64u | 64u << 16};
    gp0(fill);
    psx_cycles_set_count(psx_cycles_count() + 100);
    gp0(fill);  // starts where the first ends, 556 cycles on
    EXPECT_EQ(cycles_to_ready(), 556u + 656u);

    gp0(fill);
    ASSERT_EQ(ready(), 0u);
    uint32_t stable = 0;
    EXPECT_EQ(gpu_gpustat_peek_stable(&stable), 0) << "a wait on a drawing GPU is not a wait on a fixed status";
    gpu_write_gp1(0x01000000u);
    EXPECT_EQ(ready(), kReady);
    gp0(fill);
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(ready(), kReady);
}

}  // namespace
