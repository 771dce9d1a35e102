// [[draw_distance.clamp]] and [[mod_immediate.sites]]: the ALU-reads rule and the immediate
// site checks over cross-assembled words, and the order in which faults are reported.
#include "config/code_patch_config.h"
#include "tests/config/config_test_util.h"

#include <gtest/gtest.h>

using config_test::assemble;
using config_test::GameProject;
using config_test::hex;

namespace {

// Builds one clamp table as TOML source, so tables can be joined with + to test several entries in
// one file. max is text rather than an integer, which lets a value beyond int32, such as
// 2147483648, reach the reader unchanged.
std::string clamp(uint32_t address, uint32_t word, int reg, const std::string& max = "100") {
    return "[[draw_distance.clamp]]\naddress = " + hex(address) + "\nexpected = " + hex(word) +
           "\nreg = " + std::to_string(reg) + "\nmax = " + max + "\n";
}

// group and values are pasted in as raw TOML, so a row can pass a negative group, a number above
// 32 bits or an empty list that typed parameters would rule out.
std::string imm(uint32_t address, uint32_t word, const std::string& group, const std::string& values) {
    return "[[mod_immediate.sites]]\naddress = " + hex(address) + "\nexpected = " + hex(word) +
           "\ngroup = " + group + "\nvalues = " + values + "\n";
}

TEST(DrawDistanceClamps, AluReadsRuleAndMessages) {
    CONFIG_TEST_REQUIRE_ASSEMBLER();
    const auto w = assemble(
        "slti $5,$4,10\n"   // 0 reads $4 in rs
        "slti $4,$5,10\n"   // 1 writes $4, reads $5
        "sll $2,$4,2\n"     // 2 reads $4 in rt
        "addu $2,$3,$4\n"   // 3 reads $4 in rt
        "lui $4,0x1234\n"   // 4 never reads
        "lw $2,0($4)\n"     // 5 a load, not ALU
        "srlv $2,$3,$4\n"   // 6 reads both
        "mult $4,$5\n");    // 7 funct outside the ALU list
    // The assertions below index w by the position of each source line, so a word count other than
    // eight would shift the meaning of every row; stop here instead.
    ASSERT_EQ(w.size(), 8u);
    using AmbertideV4::draw_distance_clamp_reads;
    // One entry per word for register 4. In slti the rt field is the destination, so word 1 holds
    // a 4 there without reading it, while in sll and addu rt is a source. lui also has rt as its
    // destination.
    const bool expect_reads[] = {true, false, true, true, false, false, true, false};
    for (size_t i = 0; i < w.size(); i++) {
        EXPECT_EQ(draw_distance_clamp_reads(w[i], 4), expect_reads[i]) << i;
        // Register 0 is refused for each word, even where a source field is zero: sll and lui
        // encode rs as 0, so a bare field comparison would accept them.
        EXPECT_FALSE(draw_distance_clamp_reads(w[i], 0)) << i;
    }
    GameProject p;
    const uint32_t a = 0x80010000u;
    // hex() puts a quote before its digits, so substr(1, 8) drops it and keeps the eight digits.
    // Word 1 is slti $4,$5,10, which encodes as 0x28A4000A.
    const std::string reads_msg = "{path}: draw-distance clamp at 0x80010000: expected 0x" + hex(w[1]).substr(1, 8) +
                                  " must be an ALU instruction that reads reg 4";
    // An empty error means the tables must load. The last row shows that duplicates are found by
    // physical address: 0x80010000 and 0xA0010000 both map to 0x00010000. The max rows sit on
    // either side of the signed range: 2147483648 is one too high, -2147483648 is the lowest value
    // allowed.
    struct Case {
        std::string tables, error;
    } cases[] = {
        {clamp(a, w[0], 4), ""},
        {clamp(a, w[1], 4), reads_msg},
        {clamp(a, w[2], 4) + clamp(a + 4, w[3], 4), ""},
        {clamp(a, w[4], 4), "{path}: draw-distance clamp at 0x80010000: expected 0x" + hex(w[4]).substr(1, 8) +
                                " must be an ALU instruction that reads reg 4"},
        {clamp(a, w[0], 4, "2147483648"), "{path}: draw-distance clamp at 0x80010000: max is not a signed 32-bit value"},
        {clamp(a, w[0], 4, "-2147483648"), ""},
        {clamp(a, w[0], 32), "{path}: draw-distance clamp at 0x80010000: reg must be 1..31"},
        {clamp(a, w[0], 4) + clamp(a + 2, w[0], 4), "{path}: draw-distance clamp address 0x80010002 is not instruction-aligned"},
        {clamp(a, w[0], 4) + clamp(0xA0010000u, w[0], 4), "{path}: duplicate draw-distance clamp address 0xA0010000"},
    };
    for (const Case& c : cases) EXPECT_EQ(p.error_of(c.tables), c.error) << c.tables;
    const auto gc = p.load(clamp(a, w[0], 4, "-7"));
    ASSERT_EQ(gc.draw_distance_clamps.size(), 1u);
    EXPECT_EQ(gc.draw_distance_clamps[0].max, -7);
}

TEST(ModImmediateSites, ChecksAndMessages) {
    CONFIG_TEST_REQUIRE_ASSEMBLER();
    const auto w = assemble("addiu $2,$3,5\nsw $2,8($29)\nlui $2,1\n");
    ASSERT_EQ(w.size(), 3u);
    // LB..SW spans opcodes 32 to 43, so a plain range test would let 39 through. The word is
    // 0x9C000005.
    const uint32_t op39 = (39u << 26) | 5;  // the one unused opcode inside LB..SW
    GameProject p;
    const uint32_t a = 0x80010000u;
    const std::string pre = "{path}: mod_immediate site 0x";
    // Group 4294967297 is 2^32 + 1 and would turn into a valid 1 if narrowed before the range
    // check. The last two rows define a duplicate: the same physical address with the same
    // expected word is refused, but the same address with a different word loads, so a site is
    // identified by both.
    struct Case {
        std::string tables, error;
    } cases[] = {
        {imm(a, w[0], "0", "[1, 2]"), ""},
        {imm(a, w[1], "63", "[1]"), ""},
        {imm(a, w[2], "1", "[1]"), ""},
        {imm(a, op39, "1", "[1]"),
         pre + "80010000: expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)"},
        {imm(0xC0000000u, w[0], "1", "[1]"), pre + "C0000000: address is not main RAM"},
        {imm(0x1F800000u, w[0], "1", "[1]"), pre + "1F800000: address is not main RAM"},
        {imm(a + 2, w[0], "1", "[1]"), pre + "80010002: address is not instruction-aligned"},
        {imm(a, w[0], "64", "[1]"), pre + "80010000: group must be 0..63"},
        {imm(a, w[0], "-1", "[1]"), pre + "80010000: group must be 0..63"},
        {imm(a, w[0], "4294967297", "[1]"), pre + "80010000: group must be 0..63"},
        {imm(a, w[0], "1", "[]"), pre + "80010000: values must list at least one immediate"},
        {imm(a, w[0], "1", "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]"), pre + "80010000: at most 15 values"},
        {imm(a, w[0], "1", "[65536]"), pre + "80010000: value 65536 does not fit 16 bits"},
        {imm(a, w[0], "1", "[-32769]"), pre + "80010000: value -32769 does not fit 16 bits"},
        {imm(a, w[0], "1", "[1]") + imm(0xA0010000u, w[0], "2", "[3]"), "{path}: duplicate mod_immediate site 0xA0010000"},
        {imm(a, w[0], "1", "[1]") + imm(0xA0010000u, w[1], "2", "[3]"), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(p.error_of(c.tables), c.error) << c.tables;
    const auto gc = p.load(imm(a, w[0], "7", "[-1, 65535, 3]"));
    ASSERT_EQ(gc.mod_immediate_sites.size(), 1u);
    // Signed and unsigned spellings share one 16-bit form: -1 is stored as 65535, beside the 65535
    // written as such. Repeated values are kept, and so is their order.
    EXPECT_EQ(gc.mod_immediate_sites[0].values, (std::vector<uint16_t>{65535, 65535, 3}));
    EXPECT_EQ(gc.mod_immediate_sites[0].group, 7u);
    // A [quality] table is reported before any immediate-site fault.
    EXPECT_EQ(p.error_of("[quality.low]\nx = 1\n" + imm(a + 2, w[0], "1", "[1]")).find("[quality.*]") !=
                  std::string::npos,
              true);
}

}  // namespace
