// The cd_getloc guest program on the machine with a disc in the drive: every line it prints is
// the console's log's, positions too, but for the exceptions the shared matcher names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/psx_video_timing.h"
#include "tests/cdrom/cd_console_log.h"
#include "tests/support/disc_fixtures.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

TEST(CdGetlocProgram, EveryAnswerIsTheConsolesButTheLeadOutsOwnTime) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/cd_getloc/cd_getloc.exe");
    ASSERT_FALSE(exe.empty()) << "guest cd_getloc not built";
    psx_test::TempDir dir;
    const std::filesystem::path iso = psx_test::make_iso(dir.path(), "getloc.iso", {{"ABSTRACT.TXT", "getloc"}}, "GETLOC");
    if (iso.empty()) GTEST_SKIP() << "genisoimage not available";
    std::filesystem::resize_file(iso, uint64_t(cdrom_test::kGetlocDiscSectors) * 2048);
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu, nullptr, iso.c_str());
    // Seeks across 40 minutes, a read of 14 sectors, two resets: some 40 million cycles.
    const psx_test::SpineRun run = psx_test::spine_run(cpu, exe, 150ull * PSX_NTSC_VBLANK_CYCLES);
    ASSERT_TRUE(run.exited) << run.stop << "\n" << run.tty;
    std::ifstream in(psx_test::testdata_file("ps1-tests/cdrom/getloc/psx.log"));
    std::stringstream console;
    console << in.rdbuf();
    const auto want = cdrom_test::log_lines_from(console.str(), "cdrom/");
    ASSERT_EQ(want.size(), 45u);
    EXPECT_EQ(cdrom_test::cd_log_differences(cdrom_test::log_lines_from(run.tty, "cdrom/"), want,
                                             cdrom_test::getloc_exceptions()),
              "")
        << run.tty;
}

}  // namespace
