// The otc_timing guest program under both DMA models. The table is the same, and so is the cost
// of a cycle a word with the CPU waiting; the schedule differs: the native clear owns the bus
// from its start for its 256 cycles, while the reference machine pays from a credit of 64 at the
// start and the cycles since its last 128-cycle edge at each edge, with the CPU halted until the
// burst ends. 256 words therefore end at the second edge after the start when that first edge
// brings at least 64 cycles, else at the third: 192 to 319 cycles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/dma.h"
#include "tests/core/guest_program.h"

namespace {

struct ProgramRun {
    std::string tty;
    long cycles = -1;
};

ProgramRun run_under(const char* model) {
    if (model) {
        setenv("PSX_INPUT_ROUTE_DMA_MODEL", model, 1);
        setenv("PSX_INPUT_ROUTE_FILE", "otc.route", 1);
    }
    const psx_test::SpineRun r = core_test::run_guest_program(PSX_GUEST_BIN_DIR, "otc_timing", [] { dma_init(); });
    unsetenv("PSX_INPUT_ROUTE_DMA_MODEL");
    unsetenv("PSX_INPUT_ROUTE_FILE");
    dma_init();
    EXPECT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    return ProgramRun{r.tty, core_test::printed_cycles(r.tty)};
}

TEST(OtcTimingProgram, BothModelsClearTheSameTableAndTheReferenceMachinePaysPerWord) {
    const std::string table =
        "otc timing ok\n"
        "links 00000000 00000000 00FFFFFF\n";
    const ProgramRun native = run_under(nullptr);
    EXPECT_EQ(core_test::without_cycles(native.tty), table);
    const ProgramRun reference = run_under("quartzline-2.2.2-otc");
    EXPECT_EQ(core_test::without_cycles(reference.tty), table);
    // The guest's own reads and stores around the start add a few cycles to the machine's span.
    EXPECT_GE(reference.cycles, 192) << reference.tty;
    EXPECT_LE(reference.cycles, 319 + 64) << reference.tty;
    // Before, the native clear was instant (under 192 cycles with the program's own reads and
    // stores): the clear cost the CPU nothing.
    EXPECT_GE(native.cycles, 256) << native.tty;
    EXPECT_LE(native.cycles, 256 + 64) << native.tty;
}

}  // namespace
