// The cd_timing guest program on the machine (interpreter backend, scheduler, real drive): the
// latencies it measures for GetStat, SeekP, SeekL and ReadTOC under the default drive, under the
// replica seek and TOC models, under those with the source clock and a clock tape, and with the
// drive-head model on top.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/psx_video_timing.h"
#include "tests/support/disc_fixtures.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

std::map<std::string, long> measure(const std::string& exe, const std::string& iso, std::string* tty) {
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu, nullptr, iso.c_str());
    // ReadTOC alone takes some 32 million cycles; a hundred and twenty fields is generous.
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe, 120ull * PSX_NTSC_VBLANK_CYCLES);
    *tty = r.tty + r.stop;
    std::map<std::string, long> out;
    std::istringstream lines(r.tty);
    std::string name;
    long cycles;
    while (lines >> name >> cycles) out[name] = cycles;
    return out;
}

TEST(CdTimingProgram, ReplicaModelsMatchTheReferenceFiguresAndTheDefaultDriveKeepsItsOwn) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/cd_timing/cd_timing.exe");
    ASSERT_FALSE(exe.empty()) << "guest cd_timing not built";
    psx_test::TempDir dir;
    auto iso = psx_test::make_iso(dir.path(), "timing.iso", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}}, "TIMING");
    if (iso.empty()) GTEST_SKIP() << "genisoimage not available";
    {
        std::ofstream tape(dir.path() / "tape", std::ios::binary);
        tape.write("PSX-CD-RNG1\0\0\0\0\0", 16);
        const uint32_t words = 256;
        tape.write(reinterpret_cast<const char*>(&words), 4);
        for (uint32_t i = 0; i < words; ++i) tape.write("\x64\0\0\0", 4);  // every draw is 100
    }
    const std::string seek_models[] = {"PSX_CD_TOC_SEEK_MODEL", "PSX_CD_EXPLICIT_SEEK_MODEL"};
    struct Case {
        const char* what;
        bool models, clock;
        std::map<std::string, long> want;
        const char* drive = nullptr;
    } cases[] = {
        // The default drive's own figures: a far seek costs 1,806,336 cycles, ReadTOC 30,000,000.
        {"default drive", false, false,
         {{"getstat", 0}, {"seekp-paused", 1806336}, {"seekp-100", 1806336}, {"seekl-100", 1806336}, {"readtoc", 30000000}}},
        // The reference drive: travel, the paused drive's spin-up, SeekL's extra sector, the TOC.
        {"replica seek and TOC models", true, false,
         {{"getstat", 0},
          {"seekp-paused", 20000 + 2475904},
          {"seekp-100", 20000},
          {"seekl-100", 20000 + 451584},
          {"readtoc", 20000 + 2475904 + 30000000}}},
        // Under the clock each command is accepted 12,315 + 100 + 8,500 cycles after its write and
        // every seek carries the tape's 100 cycles of jitter.
        {"with the source clock", true, true,
         {{"getstat", 12315 + 100 + 8500},
          {"seekp-paused", 20000 + 2475904 + 100},
          {"seekp-100", 20000 + 100},
          {"seekl-100", 20000 + 451584 + 100},
          {"readtoc", 20000 + 2475904 + 100 + 30000000}}},
        // With the drive-head model seeks start from the landed head (8 sectors before SeekP's
        // target, 6 before SeekL's), SeekL waits two sector periods, ReadTOC starts at the head.
        {"with the nimbusline drive-head model", true, true,
         {{"getstat", 12315 + 100 + 8500},
          {"seekp-paused", 20000 + 2475904 + 100},
          {"seekp-100", 20000 + 100},
          {"seekl-100", 20000 + 2 * 451584 + 100},
          {"readtoc", 194 * 1568 / 15 + 2475904 + 100 + 30000000}},
         "nimbusline-1.29.0"},
    };
    for (const Case& c : cases) {
        for (const std::string& v : seek_models) {
            if (c.models) setenv(v.c_str(), "quartzline-2.2.2", 1);
            else unsetenv(v.c_str());
        }
        if (c.clock) {
            setenv("PSX_CD_READ_START_MODEL", "quartzline-2.2.2-pipeline", 1);
            setenv("PSX_CD_SOURCE_CLOCK_TAPE", (dir.path() / "tape").c_str(), 1);
        } else {
            unsetenv("PSX_CD_READ_START_MODEL");
            unsetenv("PSX_CD_SOURCE_CLOCK_TAPE");
        }
        if (c.drive) setenv("PSX_CD_DRIVE_MODEL", c.drive, 1);
        else unsetenv("PSX_CD_DRIVE_MODEL");
        std::string tty;
        const auto got = measure(exe, iso, &tty);
        for (const auto& [name, cycles] : c.want) {
            ASSERT_TRUE(got.count(name)) << c.what << ": " << name << "\n" << tty;
            // The guest sees an interrupt at its next poll of the flag register (a loop of some
            // 60 cycles) and reads the time in steps of 8 cycles: each figure may be off by up
            // to one poll loop.
            EXPECT_NEAR(got.at(name), cycles, 100) << c.what << ": " << name;
        }
    }
    for (const char* v : {"PSX_CD_TOC_SEEK_MODEL", "PSX_CD_EXPLICIT_SEEK_MODEL", "PSX_CD_READ_START_MODEL",
                          "PSX_CD_SOURCE_CLOCK_TAPE", "PSX_CD_DRIVE_MODEL"})
        unsetenv(v);
}

}  // namespace
