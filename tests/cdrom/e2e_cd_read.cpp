// The cd_read guest program run end to end on the machine (interpreter backend, scheduler, real
// drive): an ISO 9660 image made here with genisoimage is mounted in the drive, and the program
// must print its SYSTEM.CNF exactly, through the drive's data FIFO and the reference drive's.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "cdrom/cdrom.h"
#include "core/psx_video_timing.h"
#include "tests/support/disc_fixtures.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

TEST(CdReadProgram, PrintsSystemCnfReadThroughTheDrive) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/cd_read/cd_read.exe");
    ASSERT_FALSE(exe.empty()) << "guest cd_read not built";
    psx_test::TempDir dir;
    const std::string text = "BOOT = cdrom:\\MAIN.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
    // Files before and after SYSTEM.CNF in the root directory, one spanning several sectors.
    auto iso = psx_test::make_iso(dir.path(), "cdread.iso",
                                  {{"ABSTRACT.TXT", "a"}, {"SYSTEM.CNF", text}, {"MAIN.EXE", std::string(5000, 'x')}},
                                  "CDREAD");
    if (iso.empty()) GTEST_SKIP() << "genisoimage not available";
    // The drive's own data FIFO, then the reference drive's (with the reference CD DMA model it
    // belongs to): the bytes through the port are the same.
    for (const bool replica : {false, true}) {
        if (replica) {
            setenv("PSX_CD_DMA_MODEL", "quartzline-2.2.2", 1);
            setenv("PSX_INPUT_ROUTE_FILE", "cdread.route", 1);
        }
        psx_test::TestCpu cpu{};
        psx_test::spine_machine_reset(cpu, nullptr, iso.c_str());
        unsetenv("PSX_CD_DMA_MODEL");
        unsetenv("PSX_INPUT_ROUTE_FILE");
        ASSERT_TRUE(cdrom_has_disc());
        ASSERT_EQ((source_snapshot_flags() >> 10) & 1u, replica ? 1u : 0u);
        // Three sector reads with their seeks: a few video fields at most; sixty is generous.
        psx_test::SpineRun r = psx_test::spine_run(cpu, exe, 60ull * PSX_NTSC_VBLANK_CYCLES);
        ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
        EXPECT_EQ(r.exit_code, 0u) << r.tty;
        EXPECT_EQ(r.tty, text) << "replica FIFO " << replica;
    }
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu, nullptr, nullptr);
}

}  // namespace
