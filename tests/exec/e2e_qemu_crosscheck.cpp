// The user-mode guest CPU test programs under qemu-mipsel, an independent MIPS implementation:
// their expected values must hold there too, except where the R3000A differs from the MIPS32
// core qemu models (no load delay slot; division by zero is unpredictable in MIPS32).
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/support/test_paths.h"

namespace {

#ifdef PSX_QEMU_MIPSEL
class QemuCrossCheck : public ::testing::TestWithParam<const char*> {};

TEST_P(QemuCrossCheck, ExpectedValuesHoldOnQemu) {
    static const std::set<std::string> r3000a_only = {
        "load-delay-slot-sees-old",   "div-by-zero-negative-lo", "div-by-zero-negative-hi",
        "div-by-zero-positive-lo",    "div-by-zero-positive-hi", "divu-by-zero-lo",
        "divu-by-zero-hi",
    };
    const std::string elf = std::string(PSX_QEMU_BIN_DIR) + "/" + GetParam() + ".linux";
    int rc = -1;
    std::string out = psx_test::run_capture(std::string(PSX_QEMU_MIPSEL) + " '" + elf + "'", &rc);
    std::istringstream lines(out);
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("DONE ", 0) == 0) continue;
        std::string name = line.substr(5, line.find(' ', 5) - 5);
        if (r3000a_only.count(name)) continue;
        EXPECT_EQ(line.rfind("PASS ", 0), 0u) << GetParam() << ": " << line;
        ++checked;
    }
    EXPECT_GT(checked, 10) << out;
}

INSTANTIATE_TEST_SUITE_P(UserMode, QemuCrossCheck,
                         ::testing::Values("cpu_alu", "cpu_mem", "cpu_branch", "cpu_muldiv"));
#endif

}  // namespace
