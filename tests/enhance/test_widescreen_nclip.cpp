// The plug-in-filled native-wide backface tables (their contract and the branch they decide from
// the GTE's native-wide sign) and the screen-XY cull sites (the register an AND folds and the sign
// bit the margin clears), in 16:9 native-wide gameplay.
#include <gtest/gtest.h>
#include "enhance/widescreen_internal.h"

#include <string>

#include "cop/gte.h"
#include "cop/pgxp.h"
#include "enhance/widescreen_nclip.h"
#include "enhance/widescreen_sites.h"
#include "tests/enhance/wide_gameplay_fixture.h"

namespace {

constexpr uint32_t kBgtz = 0x1C400010u, kBlez = 0x18400010u, kBltz = 0x04400010u, kBgez = 0x04410010u;
inline uint32_t xy(int x, int y) { return uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16; }

class WidescreenNclip : public wide_test::WideGameplay {
protected:
    void SetUp() override {
        WideGameplay::SetUp();
        gte_reset_settings();
        ws_nclip_reset();
        ASSERT_EQ(psx_ws_x_margin(), 53);
    }
    void TearDown() override {
        pgxp_set_enabled(0);
        gte_reset_settings();
        ws_nclip_reset();
        WideGameplay::TearDown();
    }
    // An NCLIP whose first two vertices the console clamped at the right edge: the clamped area is
    // positive (front-facing), the precise one negative. Returns MAC0, the value the guest tests.
    int32_t clamped_nclip() {
        pgxp_set_enabled(1);
        const int px[3] = {1300, 1100, 1000}, sx[3] = {1023, 1023, 1000}, y[3] = {0, 50, 100};
        for (uint32_t i = 0; i < 3; i++) gte_write_data(&cpu_, 12 + i, xy(sx[i], y[i]));
        for (uint32_t i = 0; i < 3; i++) gte_write_data(&cpu_, 17 + i, 1000);
        for (int i = 0; i < 3; i++) pgxp_gte_push_sxy(px[i] << 16, y[i] << 16, 1000, xy(sx[i], y[i]));
        psx_hle_gte_execute(&cpu_, 0x06);
        return int32_t(gte_read_data(&cpu_, 24));
    }
};

TEST_F(WidescreenNclip, PlugInTablesBreakingTheContractAreRefusedWhole) {
    const uint32_t good_a[2] = {0x80010000u, 0x80010010u}, good_w[2] = {kBgtz, kBltz};
    ASSERT_EQ(psx_mod_set_native_wide_nclip_sites(good_a, good_w, 2), 1);
    const uint32_t odd[1] = {0x80010002u}, beq[1] = {0x10400010u}, bltzal[1] = {0x04500010u};
    const uint32_t blez_zero[1] = {0x18000010u};
    struct Case {
        const char* what;
        int zero;
        const uint32_t *addrs, *words;
        int count;
        const char* says;
    } cases[] = {
        {"count above 256", 0, good_a, good_w, 257, "count 257"},
        {"negative count", 0, good_a, good_w, -1, "count -1"},
        {"null arrays", 0, nullptr, nullptr, 1, "null site arrays"},
        {"unaligned address", 0, odd, good_w, 1, "not word-aligned"},
        {"not a sign branch", 0, good_a, beq, 1, "is not a BLTZ"},
        {"a linking branch", 0, good_a, bltzal, 1, "is not a BLTZ"},
        {"zero site on $zero", 1, good_a, blez_zero, 1, "BLEZ of a register"},
        {"zero site not a BLEZ", 1, good_a, good_w, 1, "BLEZ of a register"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        const int r = c.zero ? psx_mod_set_native_wide_nclip_zero_sites(c.addrs, c.words, c.count)
                             : psx_mod_set_native_wide_nclip_sites(c.addrs, c.words, c.count);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, 0);
        EXPECT_NE(err.find("refused"), std::string::npos) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    // The refused calls left the accepted table in place: its sites still take the previous flag.
    EXPECT_EQ(psx_mod_set_native_wide_nclip_previous_site(0x00010010u, kBltz), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_native_wide_nclip_previous_site(0x80010010u, kBgez), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not a listed site"), std::string::npos);
    EXPECT_EQ(psx_mod_set_native_wide_nclip_zero_sites(nullptr, nullptr, 0), 1);
}

TEST_F(WidescreenNclip, ClampedBackfaceIsDecidedFromTheNativeWideSignAndCounted) {
    const uint32_t pc = 0x80010000u, zpc = 0x80010040u;
    const uint32_t addrs[1] = {pc}, words[1] = {kBgtz}, zaddrs[1] = {zpc}, zwords[1] = {kBlez};
    ASSERT_EQ(psx_mod_set_native_wide_nclip_sites(addrs, words, 1), 1);
    ASSERT_EQ(psx_mod_set_native_wide_nclip_zero_sites(zaddrs, zwords, 1), 1);

    // Precise nclip not configured: the guest's decision always stands.
    int32_t mac0 = clamped_nclip();
    ASSERT_GT(mac0, 0);
    EXPECT_EQ(psx_ws_nclip_branch(pc, kBgtz, uint32_t(mac0), 1), 1);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 0u);

    gpu_ws_set_precise_nclip(1);
    mac0 = clamped_nclip();
    // The clamped triangle looks front-facing (BGTZ taken); in native-wide space it faces away.
    EXPECT_EQ(psx_ws_nclip_branch(pc, kBgtz, uint32_t(mac0), 1), 0);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 1u);
    // A value the last NCLIP did not produce, another word at the site, or an unlisted site: the
    // guest's decision, uncounted.
    EXPECT_EQ(psx_ws_nclip_branch(pc, kBgtz, uint32_t(mac0 + 1), 1), 1);
    EXPECT_EQ(psx_ws_nclip_branch(pc, kBgtz + 1, uint32_t(mac0), 1), 1);
    EXPECT_EQ(psx_ws_nclip_branch(pc + 4, kBgtz, uint32_t(mac0), 1), 1);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 1u);
    // Agreeing with the guest is no rescue. The zero site leaves a non-zero value alone.
    EXPECT_EQ(psx_ws_nclip_branch(pc, kBgtz, uint32_t(mac0), 0), 0);
    EXPECT_EQ(psx_ws_nclip_branch(zpc, kBlez, uint32_t(mac0), 1), 1);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 1u);
    // The previous-site flag reads the NCLIP before the last: one more NCLIP and the flagged
    // site still decides from the clamped one.
    ASSERT_EQ(psx_mod_set_native_wide_nclip_previous_site(pc, kBgtz), 1);
    psx_hle_gte_execute(&cpu_, 0x06);
    EXPECT_EQ(psx_ws_nclip_branch(pc, kBgtz, uint32_t(mac0), 1), 0);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 2u);

    // Refilling the site table clears the counter and the previous flags; at 4:3 nothing changes.
    ASSERT_EQ(psx_mod_set_native_wide_nclip_sites(addrs, words, 1), 1);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 0u);
    mac0 = clamped_nclip();
    gpu_ws_configure(4, 3, 0, 0, 2);
    EXPECT_EQ(psx_ws_nclip_branch(pc, kBgtz, uint32_t(mac0), 1), 1);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 0u);
}

TEST_F(WidescreenNclip, ScreenXySitesNameTheFoldedRegisterOnlyWhenWholeInMemory) {
    // A triangle site: three ANDs at 0x1000.. folding $8, $9, $10, consumed at 0x100C.
    const uint32_t base = 0x80001000u, and_w[3] = {0x01094024u, 0x010A4024u, 0x01084024u}, consumer = 0x05000010u;
    for (int i = 0; i < 3; i++) psx_write_word(base + 4u * uint32_t(i), and_w[i]);
    psx_write_word(base + 12u, consumer);
    const uint32_t kinds[3] = {2, 3, 4};
    const uint32_t folds[12] = {0, 0, 0, 0, base, base + 4, base + 8, 0, 0x80002000u, 0x80002004u, 0x80002008u, 0x8000200Cu};
    const uint32_t fold_w[12] = {0, 0, 0, 0, and_w[0], and_w[1], and_w[2], 0, 1, 2, 3, 4};
    const uint32_t regs[12] = {0, 0, 0, 0, 8, 9, 10, 0, 11, 12, 13, 14};
    const uint32_t consumers[3] = {0, base + 12u, 0x80002010u}, consumer_w[3] = {0, consumer, 5};
    gpu_ws_set_sxy_cull_sites(kinds, folds, fold_w, regs, consumers, consumer_w, 3);
    EXPECT_EQ(g_psx_ws_sxy_cull_n, 2);  // kind 2 skipped
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(base + 4u, and_w[1], sxy_fold_word), 9);
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(0x00001008u, and_w[2], sxy_fold_word), 10);  // physical form
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(base + 4u, and_w[0], sxy_fold_word), 0);     // another word
    psx_write_word(base, 0);  // another fold replaced: the site is no longer the game's
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(base + 4u, and_w[1], sxy_fold_word), 0);
    psx_write_word(base, and_w[0]);
    psx_write_word(base + 12u, 0);  // the consumer replaced
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(base + 4u, and_w[1], sxy_fold_word), 0);
    psx_write_word(base + 12u, consumer);

    // Through the interpreter's AND hook: X of -50 is within the 53-pixel margin, -60 is not.
    // The first fold ANDs $8 (the vertex) with $9 (the mask so far).
    CPUState c{};
    c.gpr[9] = 0x80008000u;
    c.gpr[8] = xy(-50, 10);
    const uint32_t v = c.gpr[8] & c.gpr[9];
    ASSERT_EQ(v, 0x8000u);
    EXPECT_EQ(ws_site_result(&c, base, and_w[0], c.gpr[8], c.gpr[9], v), 0u);
    c.gpr[8] = xy(-60, 10);
    EXPECT_EQ(ws_site_result(&c, base, and_w[0], c.gpr[8], c.gpr[9], v), v);
    gpu_ws_configure(4, 3, 0, 0, 2);
    c.gpr[8] = xy(-50, 10);
    EXPECT_EQ(ws_site_result(&c, base, and_w[0], c.gpr[8], c.gpr[9], v), v);

    // 70 triangle sites keep 64.
    uint32_t k70[70], z280[280] = {}, z70[70] = {};
    for (uint32_t& k : k70) k = 3;
    gpu_ws_set_sxy_cull_sites(k70, z280, z280, z280, z70, z70, 70);
    EXPECT_EQ(g_psx_ws_sxy_cull_n, 64);
}

}  // namespace
