// The mdec_timing guest program under both MDEC models. The pixels are the same: with Cr and Cb
// 0 both colour rules give R = G = B = Y, and the transform is shared. Worked by hand: the
// blocks' scale field is 0, so a DC c is taken raw and doubled, 32c in 4 fraction bits (the
// quantisation table does not enter); the scale table's first row of 0x4000 carries it through
// both passes (x 2048 >> 10 >> 4, then x 1024 >> 7, + 128 >> 8), giving Y = 50, -50, 25 and 0
// for c = 400, -400, 200 and 0, so the 5-bit components ((Y + 132) >> 3) are 22, 10, 19 and 16. The time differs: the source-faithful model charges its
// block cost six times before the last pixels can leave.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cop/mdec.h"
#include "tests/core/guest_program.h"

namespace {

struct ProgramRun {
    std::string tty;
    long cycles = -1;
};

ProgramRun run_under(const char* model) {
    if (model) setenv("PSX_MDEC_SOURCE_MODEL", model, 1);
    else unsetenv("PSX_MDEC_SOURCE_MODEL");
    const psx_test::SpineRun r = core_test::run_guest_program(PSX_GUEST_BIN_DIR, "mdec_timing", [] { mdec_init(); });
    unsetenv("PSX_MDEC_SOURCE_MODEL");
    mdec_init();
    EXPECT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    return ProgramRun{r.tty, core_test::printed_cycles(r.tty)};
}

TEST(MdecTimingProgram, BothModelsPlaceTheSamePixelsAndTheSourceModelPaysItsBlockCost) {
    const std::string pixels =
        "mdec timing ok\n"
        "quarter 5AD65AD6 5AD65AD6\n"
        "quarter 294A294A 294A294A\n"
        "quarter 4E734E73 4E734E73\n"
        "quarter 42104210 42104210\n";
    const ProgramRun whole = run_under(nullptr);
    EXPECT_EQ(core_test::without_cycles(whole.tty), pixels);
    struct Case {
        const char* model;
        long block_cost;
    } cases[] = {{"quartzline-2.3", 474}, {"nimbusline-1.29.0", 512}};
    for (const Case& c : cases) {
        const ProgramRun source = run_under(c.model);
        EXPECT_EQ(core_test::without_cycles(source.tty), pixels) << c.model;
        // Six block costs and the command's cycle must be paid, less the budget the idle model had
        // banked (at most 128); then the last 32 words leave within the next two 128-cycle edges,
        // and the polling loop's reads add at most one edge more.
        EXPECT_GE(source.cycles, 6 * c.block_cost + 1 - 128) << c.model << "\n" << source.tty;
        EXPECT_LE(source.cycles, 6 * c.block_cost + 1 + 3 * 128) << c.model << "\n" << source.tty;
        EXPECT_LT(whole.cycles, source.cycles) << c.model;
    }
}

}  // namespace
