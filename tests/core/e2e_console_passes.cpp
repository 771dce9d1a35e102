// Guest programs that repeat the checks of a console log on the machine: each prints
// "pass - name" for every check by the console's documented rule, and its lines must be the
// console's (all of them pass there). The product runs them too (e2e_product_devices).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/psx_icache.h"
#include "tests/core/guest_program.h"
#include "tests/support/console_pass_log.h"
#include "tests/support/test_paths.h"

namespace {

using psx_test::PassProgram;

class ConsolePasses : public ::testing::TestWithParam<PassProgram> {};

TEST_P(ConsolePasses, EveryCheckIsTheConsoles) {
    const PassProgram& p = GetParam();
    const psx_test::SpineRun run = core_test::run_guest_program(PSX_GUEST_BIN_DIR, p.name, psx_icache_reset);
    ASSERT_TRUE(run.exited) << run.stop << "\n" << run.tty;
    const std::vector<std::string> console = psx_test::pass_log_expected(p, psx_test::testdata_file);
    ASSERT_GT(console.size(), 2u);
    EXPECT_EQ(psx_test::pass_log_lines(run.tty, p.checks_only), console) << run.tty;
    EXPECT_EQ(run.exit_code, 0u) << run.tty;
}

INSTANTIATE_TEST_SUITE_P(Programs, ConsolePasses, ::testing::ValuesIn(psx_test::pass_programs()),
                         [](const ::testing::TestParamInfo<PassProgram>& i) { return std::string(i.param.name); });

}  // namespace
