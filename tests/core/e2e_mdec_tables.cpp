// The mdec_tables guest program on the machine: MDEC output with the program's own quantisation
// and scale tables, against words worked out by hand from the decoder's rules.
//
// Quantisation: q = table[k] x qs for AC terms (table[0] for DC); every c x q here is a multiple
// of 8, where the AC value is ((c x q) >> 3) x 16 - 8 and the DC value c x q x 16 - 8: both are
// 16n - 8 with n = c x table[k] x qs / 8 (DC: c x table[0]). Scale: S[r][(r + 1) mod 8] = 0x4000,
// S' = S >> 3 = 2048, all else 0; so each pass keeps one term: the first gives
// (2048 (16n - 8) + 0x4000) >> 15 = n one row down, the second (2048 n + 0x4000) >> 15 =
// (n + 8) >> 4 one column right. A coefficient at natural position (v, u) (zig-zag: k 1 is
// (0, 1), k 2 is (1, 0), k 5 is (0, 2)) lands at pixel (v + 1, u + 1); 8-bit output adds 128.
//   Block 1, qs 8: DC 320 -> n 320 -> 20 at (1, 1); k 1: 200 x 2 -> 25 at (1, 2);
//                  k 2: 160 x 3 -> 30 at (2, 1); k 5: 96 x 6 -> 36 at (1, 3).
//   Block 2, qs 16: DC 48 -> 3 at (1, 1); k 1: 64 x 2 x 2 -> n 256 -> 16 at (1, 2).
// Block 3 has scale 0: every value is c x 2 (16 x 2c, no table, no -8) in row order, so k 2 is
// (0, 2) and k 9 is (1, 1); each pixel is (c + 4) >> 3.
//   DC 160 -> 20 at (1, 1); k 2: 240 -> 30 at (1, 3); k 9: 120 -> 15 at (2, 2).
// (Each n is a multiple of 16, so no value sits on a rounding tie.)
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/core/guest_program.h"

namespace {

TEST(MdecTablesProgram, OwnTablesPlaceEachCoefficientWhereTheRulesPutIt) {
    const psx_test::SpineRun r = core_test::run_guest_program(PSX_GUEST_BIN_DIR, "mdec_tables", nullptr);
    ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    std::string want = "mdec tables ok\n";
    for (int i = 0; i < 48; ++i) {
        const char* w = i == 2    ? "A4999480"
                        : i == 4  ? "80809E80"
                        : i == 18 ? "80908380"
                        : i == 34 ? "9E809480"
                        : i == 36 ? "808F8080"
                                  : "80808080";
        want += std::string(w) + "\n";
    }
    EXPECT_EQ(r.tty, want);
}

// mdec_port reads one colour macroblock through the data port and once more by DMA: the port
// gives each 8x8 block whole, DMA the same words as 16-pixel rows; every check must pass.
TEST(MdecPortProgram, PortGivesBlocksAndDmaGivesRows) {
    const psx_test::SpineRun r = core_test::run_guest_program(PSX_GUEST_BIN_DIR, "mdec_port", nullptr);
    ASSERT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    std::istringstream lines(r.tty);
    std::string line;
    int pass = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("DONE ", 0) == 0) continue;
        EXPECT_EQ(line.rfind("PASS ", 0), 0u) << line;
        ++pass;
    }
    EXPECT_EQ(pass, 6) << r.tty;
    EXPECT_NE(r.tty.find("DONE 6 checks, 0 failed"), std::string::npos) << r.tty;
}

}  // namespace
