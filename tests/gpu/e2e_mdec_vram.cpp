// The mdec_vram guest program on the machine: the console's MDEC streams decoded by DMA in and out
// and placed in VRAM by DMA, as a game's movie player does; every pixel of the four scenes is
// compared with the console's pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cop/mdec.h"
#include "gpu/gpu.h"
#include "tests/core/guest_program.h"
#include "tests/support/gpu_png.h"

namespace {

TEST(MdecVramProgram, BlocksAndFramesAreTheConsolesPictures) {
    const psx_test::SpineRun r = core_test::run_guest_program(PSX_GUEST_BIN_DIR, "mdec_vram", nullptr);
    ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    EXPECT_EQ(r.tty.find("FAIL"), std::string::npos) << r.tty;
    EXPECT_NE(r.tty.find("DONE 15 checks, 0 failed"), std::string::npos) << r.tty;
    std::string first;
    EXPECT_EQ(psx_test::mdec_vram_differences(gpu_get_vram(), &first), 0) << "first at " << first;
}

// Under the source-faithful MDEC model the program finishes and its blocks and frames are the
// console's pictures too: the model converts colour as the console does. A block of 8 or 16 words
// never fills the model's 32-word output FIFO, and DMA channel 1 used to wait for a full one for
// ever.
TEST(MdecVramProgram, TheSourceModelGivesTheConsolesPicturesByDma) {
    setenv("PSX_MDEC_SOURCE_MODEL", "quartzline-2.6.2", 1);
    const psx_test::SpineRun r = core_test::run_guest_program(PSX_GUEST_BIN_DIR, "mdec_vram", [] { mdec_init(); });
    unsetenv("PSX_MDEC_SOURCE_MODEL");
    const int model = mdec_source_active();
    mdec_init();
    ASSERT_EQ(model, 1);
    ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    EXPECT_EQ(r.tty.find("FAIL"), std::string::npos) << r.tty;
    EXPECT_NE(r.tty.find("DONE 15 checks, 0 failed"), std::string::npos) << r.tty;
    std::string first;
    EXPECT_EQ(psx_test::mdec_vram_differences(gpu_get_vram(), &first), 0) << "first at " << first;
}

}  // namespace
