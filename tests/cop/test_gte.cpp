// GTE register moves, division table and command edge cases worked out by hand.
#include <gtest/gtest.h>

#include "cop/gte.h"
#include "cop/gte_precision.h"
#include "core/psx_cycles.h"

namespace {

// Drives GTE commands through a zeroed CPUState and compares registers with values worked out by
// hand. Tests load data and control registers through the short helpers, run one command word and
// read the results and the flag register back; a few call the GTEState functions or the projection
// controls directly. Field of view, aspect, pose and statistics live outside the CPUState, so the
// fixture resets them before and after each test to keep one test's settings out of the next.
// Within a test, registers carry over from one command to the next unless cpu is cleared.
class Gte : public ::testing::Test {
protected:
    void SetUp() override {
        gte_reset_settings();
        cpu = CPUState{};
    }
    void TearDown() override { gte_reset_settings(); }
    void d(uint32_t n, uint32_t v) { gte_write_data(&cpu, n, v); }
    void c(uint32_t n, uint32_t v) { gte_write_ctrl(&cpu, n, v); }
    uint32_t rd(uint32_t n) { return gte_read_data(&cpu, n); }
    uint32_t rc(uint32_t n) { return gte_read_ctrl(&cpu, n); }
    // This entry computes results without charging busy time; gte_execute is the one that moves
    // gte_ready_cycle.
    void run(uint32_t cmd) { psx_hle_gte_execute(&cpu, cmd); }
    CPUState cpu;
};

// SF makes a command shift its MAC results right by 12; LM raises the lower clamp of IR1 to IR3
// from -0x8000 to 0.
constexpr uint32_t SF = 1u << 19, LM = 1u << 10;
// Going through uint16_t keeps a negative x from sign-extending into the y half.
inline uint32_t xy(int x, int y) { return uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16; }

TEST_F(Gte, RegisterMoves) {
    d(1, 0x12345678);
    EXPECT_EQ(rd(1), 0x00005678u);
    d(9, 0x8000);
    EXPECT_EQ(rd(9), 0xFFFF8000u);
    // IR1 is negative here, and the packed 5-bit colour clamps it to 0 instead of taking its low
    // bits.
    EXPECT_EQ(rd(28) & 0x1F, 0u);
    // Writing register 15 pushes the screen FIFO, so three writes fill 12 to 14 in order; reading
    // 15 gives the newest entry.
    for (uint32_t v : {0x11u, 0x22u, 0x33u}) d(15, v);
    EXPECT_EQ(rd(12), 0x11u);
    EXPECT_EQ(rd(13), 0x22u);
    EXPECT_EQ(rd(14), 0x33u);
    EXPECT_EQ(rd(15), 0x33u);
    // Each 5-bit field is expanded by 7 bits into IR1 to IR3: 0x1F << 7 = 0xF80. Register 29 packs
    // them again and ignores writes.
    d(28, 0x7FFF);
    EXPECT_EQ(rd(9), 0xF80u);
    EXPECT_EQ(rd(10), 0xF80u);
    EXPECT_EQ(rd(11), 0xF80u);
    EXPECT_EQ(rd(28), 0x7FFFu);
    EXPECT_EQ(rd(29), 0x7FFFu);
    d(29, 0);
    EXPECT_EQ(rd(29), 0x7FFFu);
    EXPECT_EQ(rd(32), 0u);
    d(40, 5);  // ignored
}

TEST_F(Gte, LeadingBitCount) {
    const struct {
        uint32_t lzcs, lzcr;
    } cases[] = {{0, 32}, {0xFFFFFFFF, 32}, {0x0000FFFF, 16}, {1, 31}, {0x40000000, 1}, {0xFFFFFFFE, 31}};
    // The count is of leading bits equal to the sign bit, so 0 and 0xFFFFFFFF both give 32 and
    // 0xFFFFFFFE gives 31. Register 31 is read-only, so the write of 0 must not disturb it.
    for (auto k : cases) {
        d(30, k.lzcs);
        EXPECT_EQ(rd(31), k.lzcr) << std::hex << k.lzcs;
        d(31, 0);
        EXPECT_EQ(rd(31), k.lzcr);
    }
}

TEST_F(Gte, ControlWriteMasking) {
    c(26, 0x8000);
    EXPECT_EQ(rc(26), 0xFFFF8000u);
    // The low 12 flag bits are not writable. Bit 31 is derived from the error bits: bits 12 and 19
    // do not raise it, but bit 13 does.
    c(31, 0x00001FFF);
    EXPECT_EQ(rc(31), 0x00001000u);
    c(31, 0x00080000);
    EXPECT_EQ(rc(31), 0x00080000u);
    c(31, 0x00002000);
    EXPECT_EQ(rc(31), 0x80002000u);
}

TEST_F(Gte, DivisionTableMatchesClosedFormula) {
    const uint8_t* t = gte_div_table();
    for (int i = 0; i <= 256; ++i) {
        // For i = 0: 0x40000 / 0x100 = 0x400, then 0x401 / 2 = 0x200, less 0x101 is 0xFF. For i =
        // 256 the same steps give 0x100 - 0x101 = -1, which is why the clamp to 0 follows.
        int v = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
        if (v < 0) v = 0;
        EXPECT_EQ(t[i], v) << i;
    }
    EXPECT_EQ(t[0], 0xFF);
}

// RTPS with an identity rotation, TR = (0, 0, z) and V0 = (x, 0, 0): Q appears as SX through
// IR1 = x and OFX = 0 when x = 1 (SX = Q >> 16); IR0 shows Q through DQA = 0x1000 >> 12.
TEST_F(Gte, RtpsDivisionEdges) {
    c(0, 0x1000);  // RT11 = 0x1000
    c(2, 0x1000);  // RT22
    c(4, 0x1000);  // RT33
    c(26, 0x100);  // H
    c(27, 1);      // DQA: MAC0 = Q
    struct {
        int32_t trz;
        uint32_t q;
        bool overflow;
    } cases[] = {{0x80, 0x1FFFF, true}, {0x81, 0x1FC08, false}, {0, 0x1FFFF, true}};
    // Division overflows once H >= 2 * SZ3. With H = 0x100, depth 0x80 is just on that limit and
    // gives 0x1FFFF with bit 17, while 0x81 divides normally: 0x1000000 / 0x81 rounds to 0x1FC08.
    for (auto k : cases) {
        c(7, uint32_t(k.trz));
        run(0x01 | SF);
        EXPECT_EQ(uint32_t(int32_t(rd(24))), k.q) << k.trz;
        EXPECT_EQ((rc(31) >> 17) & 1, k.overflow ? 1u : 0u) << k.trz;
    }
    // Negative depth: SZ3 0 with bits 17 and 18.
    c(7, uint32_t(-5));
    // The depth clamps to 0 first (bit 18), and dividing by that 0 then overflows (bit 17).
    run(0x01 | SF);
    EXPECT_EQ(rd(19), 0u);
    EXPECT_EQ((rc(31) >> 17) & 3, 3u);
    // S3 >> 12 = 0x12345: SZ3 saturates with bit 18 and IR3 with bit 22.
    c(7, 0x12345);
    run(0x01 | SF);
    EXPECT_EQ(rd(19), 0xFFFFu);
    EXPECT_EQ(rd(11), 0x7FFFu);
    EXPECT_TRUE(rc(31) & (1u << 18));
    EXPECT_TRUE(rc(31) & (1u << 22));
    // sf = 0, lm = 1, S3 = -5: IR3 clamps to 0 without bit 22.
    c(7, 0);
    c(4, 0xFFFF);  // RT33 = -1
    d(1, 5);       // VZ0 = 5
    // The flag for IR3 is tested on S3 >> 12, here -1 and in range, while the clamp works on the
    // unshifted -5. SZ3 also takes S3 >> 12, so -1 clamps to 0 and sets bit 18.
    run(0x01 | LM);
    EXPECT_EQ(int32_t(rd(27)), -5);
    EXPECT_EQ(rd(11), 0u);
    EXPECT_FALSE(rc(31) & (1u << 22));
    EXPECT_TRUE(rc(31) & (1u << 18));
}

TEST_F(Gte, RtpsScreenSaturationAndDepthCue) {
    // H = 0: Q = 0, so SX/SY come from OFX/OFY alone and IR0 from DQB alone.
    c(7, 0x100);
    struct {
        int32_t ofx;
        int16_t sx;
        bool flag;
    } cases[] = {{0x03FF8000, 0x3FF, false}, {0x04000000, 0x3FF, true}, {-0x04000000, -0x400, false},
                 {-0x04000001, -0x400, true}};
    for (auto k : cases) {
        // SX is OFX >> 16: 0x04000000 gives 0x400, one over the maximum, and -0x04000001 gives
        // -0x401, one under the minimum. The other two cases land exactly on the limits and raise
        // no flag.
        c(24, uint32_t(k.ofx));
        c(28, 0x01000000);
        run(0x01 | SF);
        EXPECT_EQ(int16_t(rd(14)), k.sx) << std::hex << k.ofx;
        EXPECT_EQ((rc(31) >> 14) & 1, k.flag ? 1u : 0u) << std::hex << k.ofx;
        EXPECT_EQ(rd(8), 0x1000u);
        EXPECT_FALSE(rc(31) & (1u << 12));
    }
    // IR0 is DQB >> 12: 0x01000000 gave exactly 0x1000, the maximum, and this value gives 0x1001,
    // which clamps and sets bit 12.
    c(28, 0x01001000);
    run(0x01 | SF);
    EXPECT_EQ(rd(8), 0x1000u);
    EXPECT_TRUE(rc(31) & (1u << 12));
}

TEST_F(Gte, FovScaleAndWidescreenInProjection) {
    c(0, 0x1000);
    c(2, 0x1000);
    c(4, 0x1000);
    c(26, 0x200);
    c(7, 0x200);       // depth 0x200: Q = H / SZ3 in 16.16 = 0x10000
    d(0, xy(0x40, 0)); // IR1 = 0x40 -> SX = 0x40
    run(0x01 | SF);
    EXPECT_EQ(int16_t(rd(14)), 0x40);
    // The scale is a numerator and a denominator applied to H: 0x200 * 1000 / 2000 = 0x100, which
    // halves Q and so SX. It goes back to 1/1 before the aspect tests so that the two factors do
    // not combine.
    gte_set_fov_scale(1000, 2000);
    run(0x01 | SF);
    EXPECT_EQ(int16_t(rd(14)), 0x20);
    gte_set_fov_scale(1, 1);
    gte_set_display_aspect(16, 9);
    run(0x01 | SF);
    EXPECT_EQ(int16_t(rd(14)), 0x30);  // three quarters of the offset from OFX = 0
    gte_set_display_aspect(21, 9);        // 36/63 reduced to 4/7
    run(0x01 | SF);
    EXPECT_EQ(int16_t(rd(14)), 0x40 * 4 / 7);
    // A zero aspect term switches the horizontal squeeze off, so SX returns to 0x40.
    gte_set_display_aspect(0, 9);
    run(0x01 | SF);
    EXPECT_EQ(int16_t(rd(14)), 0x40);
}

TEST_F(Gte, EffectiveProjectionDistance) {
    Ambertide::GTE::GTEState s{};
    s.H = 0x100;
    gte_set_fov_scale(1000, 1250);
    // 256 * 1000 / 1250 = 204.8, truncated to 204 = 0xCC.
    EXPECT_EQ(gte_h_scaled(&s), 0xCCu);
    s.H = 0;
    EXPECT_EQ(gte_h_scaled(&s), 0u);
    gte_set_fov_scale(0, 5);  // invalid: back to 1/1
    s.H = 0x8000;             // stored sign-extended, used unsigned
    EXPECT_EQ(gte_h_scaled(&s), 0x8000u);
    gte_ws_set_dome_expand(1, 4, 3);  // 12 is not below 12: factor stays 1/1
}

TEST_F(Gte, NclipAndAverageDepth) {
    d(12, xy(0, 0));
    d(13, xy(10, 0));
    d(14, xy(0, 10));
    run(0x06);
    EXPECT_EQ(int32_t(rd(24)), 100);
    // Swapping the first and third vertices reverses the winding, so the same area comes back as
    // -100.
    d(12, xy(0, 10));
    d(14, xy(0, 0));
    run(0x06);
    EXPECT_EQ(int32_t(rd(24)), -100);
    EXPECT_EQ(gte_nclip_exact_sign(5, 0x1234), 1);  // no precise note exists
    EXPECT_EQ(gte_nclip_zero_positive(0, 0x1234), 0);

    // 0x155 * (3 * 0x1000) = 0x3FF000 in MAC0, and OTZ is that shifted right by 12.
    c(29, 0x155);
    for (int n = 17; n <= 19; ++n) d(uint32_t(n), 0x1000);
    run(0x2D);
    EXPECT_EQ(rd(24), 0x3FF000u);
    EXPECT_EQ(rd(7), 0x3FFu);
    c(30, 0xFFFF);  // ZSF4 = -1
    // The weighted sum is now negative, so OTZ clamps to 0 with bit 18, which also raises summary
    // bit 31.
    run(0x2E);
    EXPECT_EQ(rd(7), 0u);
    EXPECT_EQ(rc(31), 0x80040000u);
}

TEST_F(Gte, WorkingCopyMoves) {
    Ambertide::GTE::GTEState s{};
    // The GTEState moves must follow the same rules as the CPUState ones. H shows the difference
    // between storage and reading: it is held as 0x8000 but reads back sign-extended.
    Ambertide::GTE::gte_mtc2(&s, 1, 0x12345678);
    EXPECT_EQ(Ambertide::GTE::gte_mfc2(&s, 1), 0x5678u);
    Ambertide::GTE::gte_mtc2(&s, 28, 0x7FFF);
    EXPECT_EQ(s.IR1, 0xF80);
    EXPECT_EQ(Ambertide::GTE::gte_mfc2(&s, 29), 0x7FFFu);
    Ambertide::GTE::gte_ctc2(&s, 31, 0x00002000);
    EXPECT_EQ(Ambertide::GTE::gte_cfc2(&s, 31), 0x80002000u);
    Ambertide::GTE::gte_ctc2(&s, 26, 0x8000);
    EXPECT_EQ(s.H, 0x8000);
    EXPECT_EQ(Ambertide::GTE::gte_cfc2(&s, 26), 0xFFFF8000u);
}

TEST_F(Gte, NclipSiteTableDropsWhenFull) {
    // The site table outlives a test, so it must be emptied before counting. It holds 256 sites:
    // the 257th is dropped and counted, and the array of 300 shows that the table, not the
    // caller's limit, bounds the result.
    gte_nclip_stats_reset();
    for (uint32_t site = 1; site <= 257; ++site) gte_nclip_exact_sign(1, site);
    EXPECT_EQ(gte_nclip_site_dropped(), 1u);
    GteNclipStat items[300];
    EXPECT_EQ(gte_nclip_site_stats(items, 300), 256);
    EXPECT_EQ(gte_nclip_site_stats(items, 0), 0);
}

TEST_F(Gte, LightingExamples) {
    // NCS with L = 0 and BK = (0x1000, 0, 0): MAC1 = IR1 = 0x1000, pushed R = 0xFF with bit 21.
    c(13, 0x1000);
    // The colour pushed is MAC1 >> 4 = 0x100, one over the byte range, hence 0xFF and bit 21.
    run(0x1E | SF);
    EXPECT_EQ(rd(25), 0x1000u);
    EXPECT_EQ(rd(9), 0x1000u);
    EXPECT_EQ(rd(22) & 0xFF, 0xFFu);
    EXPECT_TRUE(rc(31) & (1u << 21));
    // INTPL with IR0 = 0x1000 and sf = 1 gives the far colour.
    CPUState fresh{};
    cpu = fresh;
    c(21, 0x100);
    c(22, 0x200);
    c(23, 0x300);
    d(8, 0x1000);
    d(9, 0x7FF);
    // INTPL computes IR + (FC - IR) * IR0; a weight of 0x1000 is 1.0, so the starting 0x7FF
    // cancels out.
    run(0x11 | SF);
    EXPECT_EQ(int32_t(rd(25)), 0x100);
    EXPECT_EQ(int32_t(rd(26)), 0x200);
    EXPECT_EQ(int32_t(rd(27)), 0x300);
}

TEST_F(Gte, MatrixVectorQuirks) {
    // cv = 2 (far colour): the first column is lost.
    c(0, 0x1000);
    c(2, 0x1000);
    c(4, 0x1000);
    d(0, xy(0x100, 0x200));
    d(1, 0x300);
    c(21, 0x10);
    // MAC1 would be 0x100 + 0x10 = 0x110 if the first column and the far colour counted; only the
    // y and z columns remain, so it is 0.
    run(0x12 | SF | 2u << 13);
    EXPECT_EQ(int32_t(rd(25)), 0);
    EXPECT_EQ(int32_t(rd(26)), 0x200);
    EXPECT_EQ(int32_t(rd(27)), 0x300);
    // mx = 3 (reserved matrix), v = 0, cv = 3, red = 1, IR0 = 0, V0 = (1, 1, 0), sf = 0.
    cpu = CPUState{};
    d(6, 1);
    d(0, xy(1, 1));
    // The first row of the reserved matrix is (-red << 4, red << 4, IR0), so V0 gives -0x10 + 0x10
    // + 0 = 0.
    run(0x12 | 3u << 17 | 3u << 13);
    EXPECT_EQ(int32_t(rd(25)), 0);
    // OP with a 0x1000 diagonal and IR = (1, 0, 0): MAC = (0, 1, -1).
    cpu = CPUState{};
    c(0, 0x1000);
    c(2, 0x1000);
    c(4, 0x1000);
    d(9, 1);
    run(0x0C | SF);
    EXPECT_EQ(int32_t(rd(25)), 0);
    EXPECT_EQ(int32_t(rd(26)), 1);
    EXPECT_EQ(int32_t(rd(27)), -1);
    // SQR with IR1 = -0x8000, sf = 0.
    d(9, 0x8000);
    // (-0x8000) squared is 0x40000000, which fits MAC1 but not IR1, so IR1 saturates and sets bit
    // 24.
    run(0x28);
    EXPECT_EQ(rd(25), 0x40000000u);
    EXPECT_EQ(rd(9), 0x7FFFu);
    EXPECT_TRUE(rc(31) & (1u << 24));
}

TEST_F(Gte, BusyTimeChargedOnlyByTimedEntry) {
    psx_cycles_set_count(1000);
    psx_hle_gte_execute(&cpu, 0x01);
    EXPECT_EQ(cpu.gte_ready_cycle, 0u);
    // The timed entry adds the command's 22 cycles to the clock of 1000. The clock is shared, so
    // the test puts it back to 0 afterwards.
    gte_execute(&cpu, 0x30);
    EXPECT_EQ(cpu.gte_ready_cycle, 1022u);
    psx_cycles_set_count(0);
}

TEST_F(Gte, ProjectionControls) {
    // Display aspect and dome factors are observed through the projection above; here the
    // statistics, probe and post-effect hand-off.
    gte_ws_set_suppress(1);
    gte_set_display_aspect(21, 9);
    c(0, 0x1000);
    c(2, 0x1000);
    c(4, 0x1000);
    c(26, 0x100);
    d(0, xy(0x70, 0));
    // These depths straddle the default far threshold of 900, which is inclusive: only the second
    // vertex counts as far.
    for (int z : {899, 900}) {
        c(7, uint32_t(z));
        run(0x01 | SF);
    }
    int32_t mn, mx, n, far_count;
    gte_ws_get_sz_stats(&mn, &mx, &n, &far_count);
    EXPECT_EQ(mn, 899);
    EXPECT_EQ(mx, 900);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(far_count, 1);
    // Reading the statistics also clears them, so this second read finds nothing. Null pointers
    // skip values the caller does not want.
    gte_ws_get_sz_stats(&mn, nullptr, &n, nullptr);
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(n, 0);

    gte_dome_probe(1, 100);
    // Depth 900 is still loaded, and only vertices projected after the probe was switched on are
    // recorded, so the count is 1.
    run(0x01 | SF);
    uint32_t sites[4], counts[4], maxz[4];
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, maxz, 4), 1);
    EXPECT_EQ(counts[0], 1u);
    EXPECT_EQ(maxz[0], 900u);

    GtePostfxProjection p{};
    // There is nothing to read until capture is on and a projection has run; the capture then
    // holds H and the raw 16.16 OFX.
    EXPECT_EQ(gte_postfx_projection_read(&p), 0);
    EXPECT_EQ(gte_postfx_projection_enable(1), 0u);
    c(24, 0x12340000);
    run(0x01 | SF);
    ASSERT_EQ(gte_postfx_projection_read(&p), 1);
    EXPECT_EQ(p.h, 0x100);
    EXPECT_EQ(p.ofx, 0x12340000);
    EXPECT_EQ(gte_postfx_projection_enable(0), 3u);
}

TEST_F(Gte, ReplaySandboxSkipsSideChannelsNotResults) {
    gte_ws_set_suppress(1);
    gte_set_display_aspect(16, 9);
    c(0, 0x1000);
    c(2, 0x1000);
    c(4, 0x1000);
    c(26, 0x100);
    c(7, 0x100);
    d(0, xy(0x40, 0));
    run(0x01 | SF);
    const uint32_t outside = rd(14);
    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    EXPECT_EQ(gte_replay_side_effects_begin(), 0);
    int32_t n = -1;
    // This read discards the count left by the run outside the sandbox, so a nonzero n below could
    // come only from the sandboxed run.
    gte_ws_get_sz_stats(nullptr, nullptr, &n, nullptr);
    run(0x01 | SF);
    EXPECT_EQ(rd(14), outside);
    gte_ws_get_sz_stats(nullptr, nullptr, &n, nullptr);
    EXPECT_EQ(n, 0);
    gte_replay_side_effects_end();
}

TEST_F(Gte, RenderPoseViewShiftsLikeTranslation) {
    c(0, 0x1000);
    c(2, 0x1000);
    c(4, 0x1000);
    c(26, 0x100);
    c(7, 0x100);
    c(5, 100);
    run(0x01 | SF);
    const uint32_t want = rd(14);
    // With the translation register back at 0, the shift can come only from the pose. Its rotation
    // is the identity (4096 is 1.0), so view[0] = 100 must act exactly like TRX = 100.
    c(5, 0);
    GteRenderPose pose{};
    pose.enabled = 1;
    pose.rotation[0] = pose.rotation[4] = pose.rotation[8] = 4096;
    pose.view[0] = 100;
    gte_render_pose_set(&pose);
    run(0x01 | SF);
    EXPECT_EQ(rd(14), want);
}

}  // namespace
