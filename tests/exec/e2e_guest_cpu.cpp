// Our guest CPU test programs run through the interpreter: every check line they print must be
// PASS, and each must return to its caller having printed its summary.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/interp_harness.h"
#include "tests/support/test_paths.h"

namespace {

class GuestCpuProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(GuestCpuProgram, EveryLineIsPass) {
    const std::string name = GetParam();
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/" + name + "/" + name + ".exe");
    ASSERT_FALSE(exe.empty()) << "guest program " << name << " was not built";
    CPUState cpu{};
    psx_test::interp_machine_reset(cpu);
    std::string err;
    ASSERT_TRUE(psx_test::interp_load_exe(cpu, exe, &err)) << err;
    psx_test::InterpRunResult r = psx_test::interp_run(cpu);
    ASSERT_TRUE(r.returned) << r.error << "\nTTY so far:\n" << r.tty;
    std::istringstream lines(r.tty);
    std::string line;
    int pass = 0;
    bool done = false;
    while (std::getline(lines, line)) {
        if (line.rfind("DONE ", 0) == 0) {
            done = true;
            continue;
        }
        EXPECT_EQ(line.rfind("PASS ", 0), 0u) << name << ": " << line;
        ++pass;
    }
    EXPECT_TRUE(done) << r.tty;
    EXPECT_GT(pass, 5) << r.tty;
    EXPECT_EQ(r.exit_value, 0u) << "failures reported by the program";
}

INSTANTIATE_TEST_SUITE_P(Interp, GuestCpuProgram,
                         ::testing::Values("cpu_alu", "cpu_mem", "cpu_branch", "cpu_muldiv", "cpu_cop0"));

TEST(GuestBenchProgram, RunsToItsChecksum) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/bench_cpu/bench_cpu.exe");
    ASSERT_FALSE(exe.empty());
    CPUState cpu{};
    psx_test::interp_machine_reset(cpu);
    ASSERT_TRUE(psx_test::interp_load_exe(cpu, exe, nullptr));
    psx_test::InterpRunResult r = psx_test::interp_run(cpu);
    ASSERT_TRUE(r.returned) << r.error;
    EXPECT_EQ(r.tty.rfind("checksum ", 0), 0u) << r.tty;
}

}  // namespace
