// The dev_wait guest program run end to end on the machine: each device wait it prints must end
// (DMA channels 0, 1, 3 and 4, one of them started before its DPCR enable; SPUSTAT; the pad
// port's bytes and ACK interrupt) with the data the devices' rules give.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/psx_video_timing.h"
#include "sio/sio.h"
#include "tests/support/disc_fixtures.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

TEST(DevWaitProgram, EveryDeviceWaitEnds) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/dev_wait/dev_wait.exe");
    ASSERT_FALSE(exe.empty()) << "guest dev_wait not built";
    psx_test::TempDir dir;
    auto iso = psx_test::make_iso(dir.path(), "devwait.iso", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}}, "DEVWAIT");
    if (iso.empty()) GTEST_SKIP() << "genisoimage not available";
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu, nullptr, iso.c_str());
    sio_set_pad_connected(0, 1);  // as with a host input device; with none nothing answers
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe, 120ull * PSX_NTSC_VBLANK_CYCLES);
    ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    // Poll counts depend on the clock's fine timing; what must hold is that each wait ends and
    // what it read. The flat MDEC block has scale field 0, so DC 16 is taken raw and doubled
    // (the quantiser's 1 does not enter): through a scale row of 0x5A82 it gives 4 (0x84
    // unsigned); the 15-bit macroblock of such blocks is R 9, G -1, B 11 (the 5-bit words happen
    // to equal those of the undoubled block).
    const std::string got = std::regex_replace(r.tty, std::regex(" ok [0-9]+\n"), " ok\n");
    EXPECT_EQ(got,
              "dev wait\n"
              "spu-order-upload ok\n"
              "spu-order-first-bad FFFFFFFF\n"
              "spu-manual-busy ok\n"
              "spu-stat-idle 00000000\n"
              "spu-stat-dma-write 000000A0\n"
              "spu-dma-write ok\n"
              "spu-dma-busy ok\n"
              "spu-stat-dma-read 000000B0\n"
              "mdec-in-quant ok\n"
              "mdec-in-scale ok\n"
              "mdec-in-decode ok\n"
              "mdec-out ok\n"
              "mdec-out-word0 84848484\n"
              "mdec-status 9204FFFF\n"
              "mdec-out-cpu-fed ok\n"
              "mdec-out-15bit ok\n"
              "mdec-out-15bit-word0 46114611\n"
              "sio-byte1 ok\n"
              "sio-ack-irq ok\n"
              "sio-byte2 ok\n"
              "sio-id 00000041\n"
              "cd-dma ok\n"
              "cd-dma-word0 30444301\n"
              "cd-dma-word511 00000000\n"
              "done\n")
        << r.tty;
}

}  // namespace
