// The flash guard on the flash_screen guest program: the machine runs the program, and at every
// VBlank the shown picture is taken from VRAM and passed through the guard as a presenter would.
// The program's picture jumps between black and white every field; what the guard lets out must
// never change its brightness by more than the limit, and must reach the steady grey the program
// ends on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/psx_video_timing.h"
#include "gpu/gpu.h"
#include "host/video/vantor_flash_guard.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kW = 320, kH = 240;

struct GuardRun {
    vantor_flash_guard* guard = nullptr;
    std::vector<int> shown, output;  // mean green of each frame before and after the guard
};
GuardRun* g_run = nullptr;

int mean_green(const std::vector<uint32_t>& px) {
    uint64_t sum = 0;
    for (uint32_t p : px) sum += p >> 8 & 0xFF;
    return static_cast<int>(sum / px.size());
}

int guard_frame() {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const uint16_t* vram = gpu_get_vram();
    std::vector<uint32_t> px(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint16_t v = vram[((d.display_y + y) & 511) * 1024 + ((d.display_x + x) & 1023)];
            auto c8 = [](unsigned c5) { return (c5 << 3) | (c5 >> 2); };
            px[size_t(y) * kW + x] = 0xFF000000u | c8(v >> 10 & 31) << 16 | c8(v >> 5 & 31) << 8 | c8(v & 31);
        }
    g_run->shown.push_back(mean_green(px));
    vantor_flash_guard_apply(g_run->guard, px.data(), kW, kH, kW * 4);
    g_run->output.push_back(mean_green(px));
    return 0;
}

TEST(FlashGuardRun, AFlashingGuestPictureLeavesTheGuardInSmallSteps) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/flash_screen/flash_screen.exe");
    if (exe.empty()) GTEST_SKIP() << "flash_screen.exe not built (needs the mipsel cross compiler)";
    static psx_test::TestCpu cpu;
    psx_test::spine_machine_reset(cpu);
    GuardRun run;
    run.guard = vantor_flash_guard_create();
    ASSERT_NE(run.guard, nullptr);
    g_run = &run;
    gpu_set_vblank_callback(guard_frame);
    const psx_test::SpineRun r = psx_test::spine_run(cpu, exe, uint64_t(140) * PSX_NTSC_VBLANK_CYCLES);
    gpu_set_vblank_callback(nullptr);
    g_run = nullptr;
    vantor_flash_guard_stats st;
    vantor_flash_guard_get_stats(run.guard, &st);
    vantor_flash_guard_destroy(run.guard);
    ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    EXPECT_EQ(r.tty, "DONE flash_screen\n");
    ASSERT_GE(run.shown.size(), 90u);

    int shown_step = 0, output_step = 0;
    for (size_t i = 1; i < run.shown.size(); ++i) {
        shown_step = std::max(shown_step, std::abs(run.shown[i] - run.shown[i - 1]));
        output_step = std::max(output_step, std::abs(run.output[i] - run.output[i - 1]));
    }
    EXPECT_EQ(shown_step, 255) << "the program really flashes full black to full white";
    EXPECT_LE(output_step, VANTOR_FLASH_GUARD_DEFAULT_LIMIT) << "the guard let a larger step through";
    EXPECT_GE(st.flashes, 1u);
    EXPECT_GT(st.limited, 10u);
    // The steady grey (5-bit 16 -> 132) is reached well before the program ends.
    EXPECT_EQ(run.shown.back(), 132);
    EXPECT_EQ(run.output.back(), 132);
}

}  // namespace
