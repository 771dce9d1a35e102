// The tex_modulate guest program on the machine: texture modulation by the colour's 8 bits, shaded
// textured triangles of one colour, and the dither bit on modulated (never raw or rectangle)
// texels, each checked by the program against the rule's own figures.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

TEST(TexModulateProgram, ModulationAndDitherAreTheRulesFigures) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/tex_modulate/tex_modulate.exe");
    ASSERT_FALSE(exe.empty()) << "guest program tex_modulate not built";
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
    ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    EXPECT_EQ(r.tty.find("FAIL"), std::string::npos) << r.tty;
    EXPECT_NE(r.tty.find("DONE 9 checks, 0 failed"), std::string::npos) << r.tty;
}

}  // namespace
