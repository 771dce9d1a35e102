// The mdec_vram guest program on the machine: the console's MDEC streams decoded by DMA in and out
// and placed in VRAM by DMA, as a game's movie player does; every pixel of the four scenes is
// compared with the console's pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cop/mdec.h"

#include "gpu/gpu.h"
#include "tests/support/gpu_png.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

TEST(MdecVramProgram, BlocksAndFramesAreTheConsolesPictures) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/mdec_vram/mdec_vram.exe");
    ASSERT_FALSE(exe.empty()) << "guest program mdec_vram not built";
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
    ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    EXPECT_EQ(r.tty.find("FAIL"), std::string::npos) << r.tty;
    EXPECT_NE(r.tty.find("DONE 13 checks, 0 failed"), std::string::npos) << r.tty;
    std::string first;
    EXPECT_EQ(psx_test::mdec_vram_differences(gpu_get_vram(), &first), 0) << "first at " << first;
}

// Under the source-faithful MDEC model the program finishes and the monochrome blocks, which need no
// colour arithmetic, are the console's pictures. A block of 8 or 16 words never fills the model's
// 32-word output FIFO, and DMA channel 1 used to wait for a full one for ever.
TEST(MdecVramProgram, TheSourceModelServesMonochromeBlocksByDma) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/mdec_vram/mdec_vram.exe");
    ASSERT_FALSE(exe.empty()) << "guest program mdec_vram not built";
    setenv("PSX_MDEC_SOURCE_MODEL", "quartzline-2.6.2", 1);
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    unsetenv("PSX_MDEC_SOURCE_MODEL");
    ASSERT_EQ(mdec_source_active(), 1);
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
    mdec_init();
    ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    for (const char* line : {"PASS 4-bit block", "PASS 8-bit block", "PASS 4-bit picture", "PASS 8-bit picture"})
        EXPECT_NE(r.tty.find(line), std::string::npos) << line << "\n" << r.tty;
    for (int x : {536, 568}) {
        std::string first;
        EXPECT_EQ(psx_test::console_region_differences(gpu_get_vram(), psx_test::testdata_file(x == 536 ? "ps1-tests/mdec/4bit/vram.png" : "ps1-tests/mdec/8bit/vram.png"),
                                                       24, 24, 24, 24, x, 24, &first),
                  0)
            << first;
    }
}

}  // namespace
