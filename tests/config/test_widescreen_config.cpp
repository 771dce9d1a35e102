// [widescreen] of game.toml: defaults, the top-level rules, [widescreen.bg2d], and every
// code-site kind of [widescreen.cull] checked against words from the cross assembler, so the
// readers' field decoding is not graded by itself.
#include "config/config_loader.h"
#include "tests/config/config_test_util.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

using AmbertideV4::GameConfig;
using config_test::assemble;
using config_test::GameProject;
using config_test::hex;

namespace {

// One row of a rule table: a game.toml fragment and the exact text that loading it must yield. The
// tests build fragments as strings, hand rows to expect_cases, and then load a valid fragment on
// its own to check the parsed GameConfig fields. For the cull rows the instruction words come from
// assemble(), and site(), at(), Sxy::element() and cone() wrap them in TOML.
struct Case {
    std::string tables;
    // Compared in full, so a reworded message fails its row. The literal "{path}" is part of the
    // expected text where the message names the config file.
    std::string error;  // "" accepted
};

// All rows share one GameProject, so a row must give the same result whatever was loaded before
// it. A mismatch prints the fragment, because the rows carry no names, and EXPECT lets the
// remaining rows run.
void expect_cases(const std::vector<Case>& cases) {
    GameProject p;
    for (const Case& c : cases) EXPECT_EQ(p.error_of(c.tables), c.error) << c.tables;
}

TEST(WidescreenConfig, DefaultsWithoutTheTable) {
    GameProject p;
    const GameConfig gc = p.load("");
    EXPECT_TRUE(gc.native_wide);
    EXPECT_TRUE(gc.offer);
    // The two immediate lists are not empty by default. Values from the config join the width list
    // rather than replace it, as EverySiteKindAgainstAssembledWords checks with screen_w_imms.
    EXPECT_EQ(gc.cull_w_imms, (std::vector<uint32_t>{320, 321}));
    EXPECT_EQ(gc.cull_h_imms, (std::vector<uint32_t>{224, 241}));
    // Lists of code sites have no built-in entries, so a game without the table names no
    // instruction of its own.
    EXPECT_TRUE(gc.cull_bias.empty() && gc.cull_keep.empty() && gc.cull_packed_x.empty() &&
                gc.signed_x_bound.empty() && gc.aspect_cone_sites.empty());
    EXPECT_EQ(gc.layer_base, 0x800971F8u);
    EXPECT_EQ(gc.ring_base, 0x800A21B8u);
    EXPECT_EQ(gc.map_size_addr, 0x800CD338u);
    EXPECT_EQ(gc.layer_stride_addr, 0x8008EC10u);
    EXPECT_EQ(gc.ring_cols, 64u);
    EXPECT_EQ(gc.layer_count, 3u);
    EXPECT_EQ(gc.layer_struct_stride, 84u);
    EXPECT_EQ(gc.packet_cap, 1000u);
    EXPECT_EQ(gc.forward_offsets, (std::array<uint32_t, 3>{0, 2, 4}));
    // An empty table keeps the same defaults.
    const GameConfig empty = p.load("[widescreen]\n");
    EXPECT_TRUE(empty.native_wide && empty.offer);
}

// Each rule is probed on both sides of its edge where it has one: 99 and 401 are refused for
// nw_textured_edge_scale while 0, 100 and 400 pass. An anchor address of "0" counts as not set,
// and an empty sprite_tag_funcs needs no anchor.
TEST(WidescreenConfig, TopLevelRules) {
    // Rows for [widescreen.bg2d] leave this header out, since a TOML sub-table creates its parent.
    const std::string w = "[widescreen]\n";
    // The packet range compares full addresses: lo 80001000 with hi 00002000 is reversed, although
    // 0x2000 lies above 0x1000 once the segment bits are dropped. Equal ends count as empty. For
    // ring_cols, 0 is stopped by the positive-integer rule and only 48 reaches the power-of-two
    // rule.
    expect_cases({
        {w + "sprite_tag_funcs = [\"80010000\"]\nsprite_anchor_addr = \"0\"\n",
         "{path}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
        {w + "sprite_tag_funcs = [\"80010000\"]\n", "{path}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
        {w + "sprite_tag_funcs = []\n", ""},
        {w + "auto_ui_anchor = \"Edges\"\n",
         "{path}: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"Edges\""},
        {w + "auto_ui_anchor = \"in_place\"\nauto_ui_size = \"proportional\"\n", ""},
        {w + "auto_ui_size = \"big\"\n",
         "{path}: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"big\""},
        {w + "gameplay_state_values = [\"1\"]\n",
         "{path}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
        {w + "gameplay_state_addr = \"800A0000\"\ngameplay_state_values = []\n",
         "{path}: [widescreen] gameplay_state_values must not be empty"},
        {w + "nw_left_hud_packet_lo = \"80001000\"\n",
         "{path}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
        {w + "nw_left_hud_packet_lo = \"80001000\"\nnw_left_hud_packet_hi = \"80001000\"\n",
         "{path}: [widescreen] nw_left_hud_packet range is empty or reversed"},
        {w + "nw_left_hud_packet_lo = \"80001000\"\nnw_left_hud_packet_hi = \"80002000\"\n", ""},
        {w + "nw_left_hud_packet_lo = \"80001000\"\nnw_left_hud_packet_hi = \"00002000\"\n",
         "{path}: [widescreen] nw_left_hud_packet range is empty or reversed"},
        {w + "nw_textured_edge_scale = 99\n", "{path}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {w + "nw_textured_edge_scale = 401\n", "{path}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {w + "nw_textured_edge_scale = 0\n", ""},
        {w + "nw_textured_edge_scale = 100\n", ""},
        {w + "nw_textured_edge_scale = 400\n", ""},
        {"[widescreen.bg2d]\nring_cols = 48\n", "widescreen.bg2d.ring_cols must be a power of two"},
        {"[widescreen.bg2d]\nring_cols = 0\n", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {"[widescreen.bg2d]\npacket_cap = -1\n", "widescreen.bg2d.packet_cap must be a positive 32-bit integer"},
        {"[widescreen.bg2d]\nring_cols = 128\n", ""},
        // Read before the [quality] refusal, so its fault is the one reported.
        {"[quality.low]\nx = 1\n" + w + "auto_ui_size = \"x\"\n",
         "{path}: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"x\""},
    });
    // A number where a table belongs must be refused, but the wording of that refusal is left
    // open, hence EXPECT_NE against the accepted result.
    EXPECT_NE(GameProject().error_of("[widescreen]\nbg2d = 1\n"), "");
    GameProject p;
    // One load sets keys in several sub-tables, to show that each value lands in its own field and
    // that the sub-tables can stand together.
    const GameConfig gc = p.load(
        "[widescreen]\nauto_ui_anchor = \"in_place\"\nnative_wide = false\noffer = false\n"
        "gameplay_state_addr = \"800A0000\"\ngameplay_state_values = [\"1\", \"0x2\"]\n"
        "[widescreen.bg2d]\ncount_site = \"80012340\"\nring_cols = 32\n"
        "[widescreen.backdrop]\nx_sites = [\"80020000\"]\n[widescreen.dome]\ncall_sites = [\"80030000\"]\n");
    EXPECT_TRUE(gc.auto_ui_in_place);
    EXPECT_FALSE(gc.native_wide || gc.offer);
    // Values are accepted with or without the 0x prefix.
    EXPECT_EQ(gc.gameplay_state_values, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(gc.count_site, 0x80012340u);
    EXPECT_EQ(gc.ring_cols, 32u);
    // Defaults hold key by key: this [widescreen.bg2d] sets ring_cols but not layer_count, which
    // stays at 3.
    EXPECT_EQ(gc.layer_count, 3u);
    EXPECT_EQ(gc.backdrop_x, (std::vector<uint32_t>{0x80020000u}));
    EXPECT_EQ(gc.dome_call_sites, (std::vector<uint32_t>{0x80030000u}));
}

// One element of an array of tables.
std::string site(const std::string& table, const std::string& body) { return "[[" + table + "]]\n" + body; }
// The two keys shared by the single-instruction cull sites and signed_x_bound. hex() goes in
// without added quotes, so its result must already be a complete TOML value. Keys that only one
// kind has are appended after it and belong to the same element.
std::string at(uint32_t address, uint32_t word) {
    return "address = " + hex(address) + "\nexpected = " + hex(word) + "\n";
}

// A site is accepted only if its expected word decodes to the instruction form its kind can
// handle, so most refusals here change one register, immediate or opcode of an accepted word. The
// number beside each assembler line is its index in w.
TEST(WidescreenCull, EverySiteKindAgainstAssembledWords) {
    CONFIG_TEST_REQUIRE_ASSEMBLER();
    // The label sits on the first instruction and every branch goes back to it. The target is
    // irrelevant, as the rules look at opcode and registers.
    const auto w = assemble(
        "1: bne $3,$0,1b\n"     // 0 masked_reject accept
        "bne $3,$5,1b\n"        // 1 rt not zero
        "bltz $0,1b\n"          // 2 BLTZ of $zero
        "bltz $4,1b\n"          // 3 accept
        "sltu $2,$3,$0\n"       // 4 packed_x zero register
        "sltu $2,$3,$4\n"       // 5 accept
        "slt $2,$3,$4\n"        // 6 keep/scale accept
        "beq $2,$3,1b\n"        // 7 not a compare
        "addiu $2,$0,1024\n"    // 8 angle too large
        "addiu $2,$0,1023\n"    // 9 angle accept
        "addiu $2,$4,5\n"       // 10 angle rs not zero
        "lui $2,0x8001\n"       // 11 signed bound accept
        "addiu $2,$0,0\n"       // 12 signed bound zero edge
        "ori $0,$0,5\n"         // 13 writes $zero
        "addiu $2,$3,5\n"       // 14 rs not zero
        "slti $2,$3,512\n"      // 15 aspect cone SLTI / keep accept
        "sltiu $2,$3,1\n"       // 16 keep accept
        "sll $2,$3,1\n"         // 17 slt-family? no: shift
        "sltu $2,$3,$4\n");     // 18 placeholder (shamt test below)
    // The rows use fixed indexes, so one additional word, such as a nop placed after a branch,
    // would shift every later case onto the wrong instruction. ASSERT stops before w is read out
    // of range.
    ASSERT_EQ(w.size(), 19u);
    const std::string mr = "widescreen.cull.masked_reject";
    const std::string mr_fail = "masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask";
    const std::string px_fail = "packed_x needs aligned SLTU rd,rs,rt with nonzero registers";
    const std::string sb = "widescreen.signed_x_bound";
    auto mask = [](uint32_t m) { return "reject_mask = " + hex(m) + "\n"; };
    auto keep = [](int r) { return "result = " + std::to_string(r) + "\n"; };
    auto scale = [](const char* op, int h) {
        return std::string("operand = \"") + op + "\"\nhalf_extent = " + std::to_string(h) + "\n";
    };
    const uint32_t a = 0x80010000u;
    // Addresses 0x80010000 and 0xA0010000 are the cached and uncached views of the same physical
    // word, so the second counts as a duplicate even when its word, mask or result differs.
    // Setting bit 6 of the SLTU word puts 1 in its shift-amount field, which packed_x refuses
    // although the registers are good. Alignment is a rule per kind: masked_reject and angle
    // refuse address + 2, while keep takes address + 1.
    expect_cases({
        {site(mr, at(a, w[0]) + mask(1)), ""},
        {site(mr, at(a, w[1]) + mask(1)), mr_fail},
        {site(mr, at(a, w[2]) + mask(1)), mr_fail},
        {site(mr, at(a, w[3]) + mask(1)), ""},
        {site(mr, at(a + 2, w[0]) + mask(1)), mr_fail},
        {site(mr, at(a, w[0]) + mask(0)), mr_fail},
        {site(mr, at(a, w[0]) + mask(1)) + site(mr, at(0xA0010000u, w[3]) + mask(2)), "duplicate masked_reject address"},
        {site("widescreen.cull.packed_x", at(a, w[4])), px_fail},
        {site("widescreen.cull.packed_x", at(a, w[5] | (1u << 6))), px_fail},
        {site("widescreen.cull.packed_x", at(a, w[5])), ""},
        {site("widescreen.cull.keep", at(a + 1, w[6]) + keep(1)), ""},
        {site("widescreen.cull.keep", at(a, w[15]) + keep(0)), ""},
        {site("widescreen.cull.keep", at(a, w[16]) + keep(0)), ""},
        {site("widescreen.cull.keep", at(a, w[6]) + keep(2)), "{path}: [[widescreen.cull.keep]] result must be 0 or 1"},
        {site("widescreen.cull.keep", at(a, w[7]) + keep(1)),
         "{path}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
        {site("widescreen.cull.keep", at(a, w[6]) + keep(1)) + site("widescreen.cull.keep", at(a | 0x20000000u, w[6]) + keep(0)),
         "{path}: duplicate [[widescreen.cull.keep]] address 0xA0010000"},
        {site("widescreen.cull.scale", at(a, w[6]) + scale("rs", 8)), ""},
        {site("widescreen.cull.scale", at(a, w[6]) + scale("RS", 8)),
         "{path}: [[widescreen.cull.scale]] operand must be rs or rt"},
        {site("widescreen.cull.scale", at(a, w[6]) + scale("rt", 0)),
         "{path}: [[widescreen.cull.scale]] half_extent must be 1..1024"},
        {site("widescreen.cull.scale", at(a, w[15]) + scale("rt", 4)),
         "{path}: [[widescreen.cull.scale]] expected must be SLT/SLTU"},
        {site("widescreen.cull.angle", at(a, w[8])),
         "{path}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {site("widescreen.cull.angle", at(a, w[9])), ""},
        {site("widescreen.cull.angle", at(a, w[10])),
         "{path}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {site("widescreen.cull.angle", at(a + 2, w[9])), "{path}: cull-angle address 0x80010002 is not instruction-aligned"},
        {site(sb, at(a, w[11])), ""},
        {site(sb, at(a, w[12])),
         "{path}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge"},
        {site(sb, at(a, w[13])), "{path}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero"},
        {site(sb, at(a, w[14])), "{path}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero"},
        {site(sb, at(a, w[6])), "{path}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},
        {site(sb, at(a, w[11])) + site(sb, at(0xA0010000u, w[11])),
         "{path}: duplicate [[widescreen.signed_x_bound]] address 0xA0010000"},
        {"[widescreen.cull]\nbias_sites = [\"80010000\", \"80010000\"]\n", ""},
        {"[widescreen.cull]\nclip_edge_width = 1025\n", "{path}: [widescreen.cull] clip_edge_width must be 1..1024"},
        {"[widescreen.cull]\nguard_pixels = -1\n", "{path}: [widescreen.cull] guard_pixels must be in [0, 256]"},
        {"[widescreen.cull]\nactivation_guard_pixels = 257\n",
         "{path}: [widescreen.cull] activation_guard_pixels must be in [0, 256]"},
    });
    GameProject p;
    const GameConfig gc = p.load("[widescreen.cull]\nscreen_w_imms = [\"0x180\"]\nbias_sites = [\"2\", \"1\", \"2\"]\n");
    // 0x180 is 384, added after the built-in 320 and 321.
    EXPECT_EQ(gc.cull_w_imms, (std::vector<uint32_t>{320, 321, 384}));
    // Bias sites are kept as written: the order stays and the repeated 2 is not dropped, in
    // contrast to the site tables above that refuse duplicates.
    EXPECT_EQ(gc.cull_bias, (std::vector<uint32_t>{2, 1, 2}));
}

// The limit is inclusive: 256 sites load and the 257th is refused.
TEST(WidescreenCull, SiteCountLimits) {
    CONFIG_TEST_REQUIRE_ASSEMBLER();
    const auto w = assemble("1: bne $3,$0,1b\n");
    ASSERT_EQ(w.size(), 1u);
    // Sites are 4 bytes apart, which keeps each address aligned and distinct. Otherwise the
    // alignment or duplicate rule would fire before the count is tested.
    auto masked = [&](int n) {
        std::string t;
        for (int i = 0; i < n; i++)
            t += site("widescreen.cull.masked_reject", at(0x80010000u + 4u * i, w[0]) + "reject_mask = \"1\"\n");
        return t;
    };
    expect_cases({{masked(256), ""}, {masked(257), "masked_reject supports at most 256 sites"}});
}

// A triangle fold: AND r8,r4,r7 / AND r8,r5,r8 / AND r8,r6,r8, then BNE r8,$zero.
struct Sxy {
    // The three ANDs in fold order, then the branch that consumes the result. element() reads
    // indexes 0 to 3, so at least four words are needed.
    std::vector<uint32_t> words;
    // Writes one sxy element. The entries of fold and consumer_at are byte offsets from base, so a
    // row can move an instruction without changing its word. Three fold words are written whatever
    // kind says, which is how the "quad" row gets its wrong count.
    std::string element(uint32_t base, const std::vector<uint32_t>& fold, uint32_t consumer_at,
                        const std::string& kind = "tri", const std::string& regs = "[4, 5, 6]") const {
        std::string t = "[[widescreen.cull.sxy]]\nkind = \"" + kind + "\"\nvertex_regs = " + regs + "\n";
        t += "fold_addresses = [";
        for (size_t i = 0; i < fold.size(); i++) t += (i ? ", " : "") + hex(base + fold[i]);
        t += "]\nfold_expected = [" + hex(words[0]) + ", " + hex(words[1]) + ", " + hex(words[2]) + "]\n";
        t += "consumer_address = " + hex(base + consumer_at) + "\nconsumer_expected = " + hex(words[3]) + "\n";
        return t;
    }
};

// The fold is checked as a chain: the first AND joins a vertex register with a mask register, the
// following ones feed register 8 back in, and the branch must test that same register against
// $zero.
TEST(WidescreenCull, ScreenXySites) {
    CONFIG_TEST_REQUIRE_ASSEMBLER();
    // Words 0 to 3 form the valid site. Words 4 to 7 each replace one of them in a row below.
    const auto w = assemble(
        "and $8,$4,$7\nand $8,$5,$8\nand $8,$6,$8\n1: bne $8,$0,1b\n"
        "and $8,$7,$4\n"   // 4: vertex register as the second source
        "and $8,$4,$5\n"   // 5: mask is a vertex register
        "and $0,$4,$7\n"   // 6: fold register zero
        "beq $9,$0,1b\n");  // 7: branch on another register
    ASSERT_EQ(w.size(), 8u);
    const Sxy ok{{w[0], w[1], w[2], w[3]}};
    const std::string pre = "{path}: [[widescreen.cull.sxy]] ";
    const uint32_t b = 0x80010000u;
    // Distances count in instructions. With the last AND at offset 8, a consumer at 24 is 4
    // instructions on and passes, while 28 is 5 and fails. A last AND at 64 is 16 instructions
    // after the first, already too far. In the final row the second site's first AND, 0xA001000C,
    // is the first site's branch at 0x8001000C seen through the other segment, so folds and
    // consumers share one set of used addresses.
    expect_cases({
        {ok.element(b, {0, 4, 8}, 12), ""},
        {Sxy{{w[4], w[1], w[2], w[3]}}.element(b, {0, 4, 8}, 12), ""},
        {Sxy{{w[5], w[1], w[2], w[3]}}.element(b, {0, 4, 8}, 12),
         pre + fmt::format("first AND 0x{:08X} must combine vertex register 4 with a separate mask register", w[5])},
        {Sxy{{w[6], w[1], w[2], w[3]}}.element(b, {0, 4, 8}, 12), pre + "the AND fold must not write $zero"},
        {Sxy{{w[0], w[1], w[2], w[7]}}.element(b, {0, 4, 8}, 12),
         pre + fmt::format("consumer_expected 0x{:08X} must be beq/bne of the fold register 8 against $zero", w[7])},
        {ok.element(b, {0, 0x20000004u, 0x20000008u}, 0x2000000Cu),
         pre + "0xA0010004 must be word-aligned and in the segment of the first AND"},
        {ok.element(b, {0, 0, 8}, 12), pre + "0x80010000 must follow 0x80010000"},
        {ok.element(b, {0, 4, 8}, 28), pre + "consumer_address must be within 4 instructions of the last AND"},
        {ok.element(b, {0, 4, 8}, 24), ""},
        {ok.element(b, {0, 4, 64}, 68), pre + "the AND fold spans more than 16 instructions"},
        {ok.element(b, {0, 4, 8}, 12, "quad"), pre + "quad needs exactly 4 vertex_regs, fold_addresses and fold_expected"},
        {ok.element(b, {0, 4, 8}, 12, "Tri"), pre + "kind must be \"tri\" or \"quad\""},
        {ok.element(b, {0, 4, 8}, 12, "tri", "[4, 5, 5]"), pre + "vertex_regs must be distinct"},
        {ok.element(b, {0, 4, 8}, 12, "tri", "[4, 5, 32]"), pre + "vertex_regs: 32 is not a GPR 1..31"},
        {ok.element(b, {0, 4, 8}, 12) + ok.element(0xA0010000u + 12, {0, 4, 8}, 12),
         pre + "address 0xA001000C is already used by another sxy site"},
    });
    auto many = [&](int n) {
        std::string t;
        // A site covers 16 bytes, so a step of 0x100 keeps sites from overlapping and leaves the
        // count as the only rule that can fail.
        for (int i = 0; i < n; i++) t += ok.element(0x80010000u + 0x100u * i, {0, 4, 8}, 12);
        return t;
    };
    expect_cases({{many(64), ""}, {many(65), "{path}: [[widescreen.cull.sxy]] supports at most 64 sites"}});
    GameProject p;
    const GameConfig gc = p.load(ok.element(b, {0, 4, 8}, 12));
    ASSERT_EQ(gc.cull_sxy.size(), 1u);
    // "tri" is stored as its number of vertices.
    EXPECT_EQ(gc.cull_sxy[0].kind, 3u);
    EXPECT_EQ(gc.cull_sxy[0].vertex_regs, (std::vector<uint32_t>{4, 5, 6}));
    EXPECT_EQ(gc.cull_sxy[0].consumer_address, b + 12);
}

// The queue capacities and type masks are left out, so callers pass them in extra. That text must
// come before sites: after a [[...sites]] header, further keys would belong to the site and not to
// the aspect_cone table. The default is an explicit empty array, which loads, whereas passing ""
// leaves the key out and is refused.
std::string cone(const std::string& extra, const std::string& sites = "sites = []\n") {
    return "[widescreen.cull.aspect_cone]\nforward_addr = \"800A0000\"\nobject_type_offset = 4\n"
           "object_reg = 16\nx_reg = 8\nz_reg = 9\ny_reg = 10\n"
           "queue_count_addrs = [\"800B0000\", \"800B0002\", \"800B0004\"]\n" +
           extra + sites;
}

TEST(WidescreenCull, AspectCone) {
    CONFIG_TEST_REQUIRE_ASSEMBLER();
    // SLTI carries its threshold in the immediate. SLT compares two registers, so its site has to
    // state cosine_threshold itself.
    const auto w = assemble("slti $2,$3,512\nslt $2,$3,$4\n");
    ASSERT_EQ(w.size(), 2u);
    const std::string caps = "queue_capacities = [8, 8, 8]\n";
    const std::string masks = "queue_type_masks = [\"1\", \"2\", \"4\"]\n";
    const std::string pre = "{path}: [widescreen.cull.aspect_cone] ";
    // Keys in extra apply to this one site and take precedence over the registers of the table.
    auto sites = [&](uint32_t word, const std::string& extra = "") {
        return "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80010000\"\nexpected = " + hex(word) + "\n" + extra;
    };
    // Several rows sit right on an edge: a reserve of 8 fails against capacities of 8 because it
    // must be strictly smaller, and mask 3 shares bits with both 1 and 2. Offsets 0, 2, 2 fail as
    // a repeat, not for their range.
    expect_cases({
        {cone(caps + masks), ""},
        {cone(caps + masks + "forward_offsets = [0, 2, 2]\n"),
         pre + "forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is world vertical)"},
        {cone(caps + masks + "forward_offsets = [0, 2]\n"), pre + "forward_offsets must contain exactly three values"},
        {cone("queue_capacities = [8, 8, 8]\nqueue_reserve = 8\n" + masks),
         pre + "queue_reserve must be smaller than every queue capacity"},
        {cone(caps + "queue_type_masks = [\"1\", \"2\", \"3\"]\n"), pre + "queue_type_masks must not overlap"},
        {cone("queue_capacities = [8, -1, 8]\n" + masks), pre + "queue_capacities values must be non-negative"},
        {cone(caps + masks + "hysteresis_pixels = 257\n"), pre + "hysteresis_pixels and queue_reserve must be in [0, 256]"},
        {cone(caps + masks, ""), pre + "requires at least one [[...sites]] entry"},
        {cone(caps + masks, sites(w[1])),
         "{path}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {cone(caps + masks, sites(w[1], "cosine_threshold = 300\n")), ""},
        {cone(caps + masks, sites(w[0], "z_reg = 40\n")),
         "{path}: [[widescreen.cull.aspect_cone.sites]] z_reg must be in [0, 31]"},
    });
    GameProject p;
    const GameConfig gc = p.load(cone(caps + masks + "forward_offsets = [4, 0, 2]\n", sites(w[0], "x_reg = 3\n")));
    EXPECT_EQ(gc.forward_offsets, (std::array<uint32_t, 3>{4, 0, 2}));
    ASSERT_EQ(gc.aspect_cone_sites.size(), 1u);
    const auto& s = gc.aspect_cone_sites[0];
    // No cosine_threshold is given, so 512 is taken from the SLTI immediate.
    EXPECT_EQ(s.cosine_threshold, 512);
    // The site's own 3 wins over the table's 8.
    EXPECT_EQ(s.x_reg, 3);
    EXPECT_EQ(s.object_reg, 16);  // the table's register
    // Neither the table nor the site sets this, so it is on by default.
    EXPECT_TRUE(s.queue_guard);
}

}  // namespace
