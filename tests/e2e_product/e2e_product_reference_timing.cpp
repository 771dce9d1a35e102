// The product run as a tester runs a reference-timing comparison, with an input route: the NTSC
// raster clock, root counters 1 and 2 on their comparison models, the raster GPU status bits and
// the ordering-table clear on the reference DMA machine. Each model announces itself, the guest's
// VBlank handler is called at the raster clock's VBlanks, and the ordering-table clear pays the
// reference machine's cycles.
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace psx_test;

namespace {

struct Program {
    const char* name;
    const char* line;  // what the program prints when it ran as it should
};

TEST(ReferenceTimingRoute, GuestProgramsRunUnderTheComparisonModels) {
    const Program programs[] = {{"irq_vblank", "tty: PASS vblank handler ran 3 times"}, {"otc_timing", "tty: otc timing ok"}};
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        ProductRun run;
        const fs::path exe = binary_dir() / "guest" / p.name / (std::string(p.name) + ".exe");
        ASSERT_TRUE(fs::exists(exe)) << exe << " (the MIPS cross compiler builds it)";
        const std::string disc = run.make_exe_disc(exe, "PROG.EXE");
        ASSERT_FALSE(disc.empty()) << "genisoimage is needed";
        run.write_settings("settings_format = 2\n[controller]\np1_mode = \"digital\"\n");
        const fs::path route = run.dir() / "neutral.route";
        write_file(route, neutral_route(60));
        const ProductRunResult r =
            run.run({"--headless", "--no-launcher", "--disc", disc},
                    {"PSX_INPUT_ROUTE_FILE=" + route.string(), "PSX_INPUT_ROUTE_FIELD_MODEL=quartzline-2.2.2-ntsc-raster",
                     "PSX_GPU_STATUS_MODEL=quartzline-2.2.2-raster", "PSX_TIMER1_MODEL=quartzline-2.2.2",
                     "PSX_TIMER2_MODEL=quartzline-2.2.2", "PSX_INPUT_ROUTE_DMA_MODEL=quartzline-2.2.2-otc"});
        ASSERT_EQ(r.code, 0) << r.out;
        for (const char* line : {"[input-raster-clock] experimental NTSC raster VBlank deadlines; first=551053;",
                                 "[input-raster-status] experimental source GPUSTAT31/13",
                                 "[timer1-source-clock] experimental source-profile timer1",
                                 "[timer2-source-clock] experimental source-profile timer2", p.line})
            EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
        const size_t at = r.out.find("tty: cycles ");
        if (at != std::string::npos) {
            // 256 table words: 192 to 319 cycles on the reference machine (see e2e_otc_timing).
            const long cycles = std::strtol(r.out.c_str() + at + 12, nullptr, 10);
            EXPECT_GE(cycles, 192) << r.out;
            EXPECT_LE(cycles, 319 + 64) << r.out;
        }
    }
}

}  // namespace
