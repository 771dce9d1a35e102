// The mdec_vram guest program on the machine: the console's MDEC streams decoded by DMA in and out
// and placed in VRAM by DMA, as a game's movie player does; every pixel of the four scenes is
// compared with the console's pictures.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
