// The dev_poll guest program run end to end on the machine: device waits written the way
// SDK-style programs write them (CD-ROM sector DMA in several shapes and the byte port, MDEC in
// 32-word blocks with the command word from the CPU, a GPU ordering table by DMA, SPU transfer
// status) must each end, with the data the devices' rules give.
#include <gtest/gtest.h>

#include <string>

#include "core/psx_video_timing.h"
#include "tests/support/disc_fixtures.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

TEST(DevPollProgram, EveryPollEnds) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/dev_poll/dev_poll.exe");
    ASSERT_FALSE(exe.empty()) << "guest dev_poll not built";
    psx_test::TempDir dir;
    auto iso = psx_test::make_iso(dir.path(), "devpoll.iso", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}}, "DEVPOLL");
    if (iso.empty()) GTEST_SKIP() << "genisoimage not available";
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu, nullptr, iso.c_str());
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe, 120ull * PSX_NTSC_VBLANK_CYCLES);
    ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    // The sector is the volume descriptor (type 1, "CD001"); every other read of it must give the
    // same 512 words. MDEC blocks: their scale field is 0, so DC c is taken raw and doubled (2c,
    // 32c in the decoder's 4 fraction bits; the table's 1 does not enter), through a scale row of
    // 0x5A82 (>> 3: 2896) twice with rounding gives 4 for c = 16, 8 for c = 31 and 32, 12 for
    // c = 48. Status after the first decode: idle, depth 0 (the padding words were commands
    // of no operation); after the last: 8-bit, no output. The fills: red 0xFF, green 0xFF in
    // 15 bits. SPUSTAT bit 7 mirrors the DMA-write mode; bits 8-10 stay clear.
    EXPECT_EQ(r.tty,
              "dev poll\n"
              "cd-dma-request-after ok\n"
              "cd-dma-word0 30444301\n"
              "cd-dma-halves ok\n"
              "cd-dma-halves-first-diff FFFFFFFF\n"
              "cd-dma-blocks-dicr ok\n"
              "cd-dma-blocks-first-diff FFFFFFFF\n"
              "cd-dma-count0-istat ok\n"
              "cd-dma-count0-first-diff FFFFFFFF\n"
              "cd-byte-port ok\n"
              "cd-byte-port-first-diff FFFFFFFF\n"
              "cd-byte-port-after 00000000\n"
              "mdec-out-blocks ok\n"
              "mdec-in-blocks ok\n"
              "mdec-out-block0 84848484\n"
              "mdec-out-block15 88888888\n"
              // The padding after the data reaches the decoder as commands of no function,
              // whose low half (0) the status shows.
              "mdec-status 90040000\n"
              "mdec-out-dicr ok\n"
              "mdec-out-dicr-word 88888888\n"
              "mdec-out-cpu ok\n"
              "mdec-out-cpu-word 8C8C8C8C\n"
              "mdec-out-cpu-status 9204FFFF\n"
              "gpu-otc ok\n"
              "gpu-ot-end 00FFFFFF\n"
              "gpu-ll ok\n"
              "gpu-ll-dicr ok\n"
              "gpu-ready ok\n"
              "gpu-ll-madr 00FFFFFF\n"
              "gpu-read-ready ok\n"
              "gpu-vram-301 001F001F\n"
              "gpu-vram-302 03E003E0\n"
              "spu-mode-dma-write ok\n"
              "spu-stat-request 00000080\n"
              "spu-dma-write ok\n"
              "spu-busy-after-write ok\n"
              "spu-mode-stop ok\n"
              "spu-mode-dma-read ok\n"
              "spu-dma-read-dicr ok\n"
              "spu-busy-after-read ok\n"
              "spu-read-first-diff FFFFFFFF\n"
              "spu-mode-manual ok\n"
              "spu-busy-after-manual ok\n"
              "spu-mode-off-dma-write ok\n"
              "spu-mode-off ok\n"
              "done\n");
}

}  // namespace
