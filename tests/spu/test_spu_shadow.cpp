// The enhanced-audio verifier on envelopes of our own: a modulated tone as the exact mix and a
// shadow that tracks it (or not). Windows are 65,536 frames; the verdict must move only on the
// rules: silence changes nothing, a steady level difference is calibrated away, good windows
// prove, three bad ones while proven revert and double the proof needed. Plus the switch that
// decides whether the shadow runs at all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "spu/spu.h"
#include "spu/spu_shadow.h"
#include "tests/support/spu_harness.h"

namespace {

constexpr int kWindow = SHADOW_HISTORY * SHADOW_DECIMATION;

// One window of a 440 Hz tone whose loudness swings at 3 Hz, the shadow `scale` times as loud.
// `tracking` false gives the shadow its own unrelated swing.
int feed_window(ShadowVerifier* v, double scale, bool tracking = true, double level = 0.3) {
    int verdict = 0;
    static uint64_t t = 0;
    for (int i = 0; i < kWindow; ++i, ++t) {
        const double s = t / 44100.0;
        const double tone = std::sin(2 * M_PI * 440 * s);
        const double env = level * (1 + 0.8 * std::sin(2 * M_PI * 3 * s));
        const double env2 = tracking ? env : level * (1 + 0.8 * std::sin(2 * M_PI * 7.3 * s + 1));
        const float c = float(env * tone), sh = float(scale * env2 * tone);
        const int r = shadow_verifier_judge(v, c, c, sh, sh);
        if (r) verdict = r;
    }
    return verdict;
}

std::unique_ptr<ShadowVerifier> fresh() {
    auto v = std::make_unique<ShadowVerifier>();
    shadow_verifier_init(v.get());
    return v;
}

TEST(ShadowVerifier, MatchingShadowIsProvenAfterOneGoodWindow) {
    auto v = fresh();
    EXPECT_EQ(v->gain, 1.0f);
    EXPECT_EQ(v->required_windows, 1u);
    EXPECT_EQ(feed_window(v.get(), 1.0), 1);
    EXPECT_EQ(v->proven, 1);
    EXPECT_GT(v->last_correlation, 0.9f);
    EXPECT_NEAR(v->last_ratio, 1.0f, 0.02f);
}

TEST(ShadowVerifier, SilenceNeverChangesTheVerdict) {
    auto v = fresh();
    for (int w = 0; w < 3; ++w) EXPECT_EQ(feed_window(v.get(), 3.0, true, 0.0005), 0);
    EXPECT_EQ(v->proven, 0);
    EXPECT_EQ(v->good_windows, 0u);
    EXPECT_EQ(v->calibrated, 0);
}

TEST(ShadowVerifier, TwiceAsLoudIsCalibratedToHalfGainThenProven) {
    auto v = fresh();
    for (int w = 0; w < 3; ++w) {
        EXPECT_EQ(feed_window(v.get(), 2.0 * v->gain), 0) << "window " << w << " is a calibration sample";
        EXPECT_EQ(v->proven, 0);
    }
    ASSERT_EQ(v->calibrated, 1);
    EXPECT_NEAR(v->gain, 0.5f, 0.01f);
    // The mix applies the gain: the shadow now matches.
    EXPECT_EQ(feed_window(v.get(), 2.0 * v->gain), 1);
    EXPECT_EQ(v->proven, 1);
}

TEST(ShadowVerifier, ThreeBadWindowsRevertAndEachRevertDoublesTheProof) {
    auto v = fresh();
    ASSERT_EQ(feed_window(v.get(), 1.0), 1);
    ASSERT_EQ(v->proven, 1);
    // One bad window (a level far outside calibration), then a good one: the strike is forgiven.
    EXPECT_EQ(feed_window(v.get(), 6.0), 2);
    EXPECT_EQ(v->strikes, 1u);
    EXPECT_EQ(feed_window(v.get(), 1.0), 1);
    EXPECT_EQ(v->strikes, 0u);
    const unsigned required[] = {2, 4, 8, 16, 16};
    for (unsigned need : required) {
        for (int b = 0; b < 3; ++b) feed_window(v.get(), 6.0);
        ASSERT_EQ(v->proven, 0) << "three bad windows revert";
        EXPECT_EQ(v->required_windows, need);
        EXPECT_NE(std::string(v->reason).find("level ratio 6.0"), std::string::npos) << v->reason;
        for (unsigned g = 1; g < need; ++g) {
            feed_window(v.get(), 1.0);
            ASSERT_EQ(v->proven, 0) << "proven after " << g << " of " << need;
        }
        feed_window(v.get(), 1.0);
        ASSERT_EQ(v->proven, 1);
    }
    EXPECT_EQ(v->reverts, 5u);
}

TEST(ShadowVerifier, AnUnrelatedEnvelopeIsNotProven) {
    auto v = fresh();
    for (int w = 0; w < 4; ++w) feed_window(v.get(), 1.0, false);
    EXPECT_EQ(v->proven, 0);
    EXPECT_LT(v->last_correlation, 0.5f);
}

TEST(SpuShadowSwitch, EnvironmentWinsOverTheSetting) {
    struct Case {
        const char* env;  // null: unset
        int setting, want;
    } cases[] = {{"yes", 0, 1}, {"On", 0, 1}, {"true", 0, 1}, {"1", 0, 1}, {"0", 1, 0},
                 {"no", 1, 0},  {"", 1, 0},   {nullptr, 1, 1}, {nullptr, 0, 0}};
    for (const Case& c : cases) {
        if (c.env) setenv("PSX_AUDIO_SHADOW", c.env, 1);
        else unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(c.setting);
        EXPECT_EQ(spu_shadow_enabled(), c.want) << (c.env ? c.env : "(unset)") << " with setting " << c.setting;
        spu_shadow_reset();
        SpuShadowInfo info;
        spu_shadow_get_info(&info);
        EXPECT_EQ(info.state, c.want);
        EXPECT_EQ(info.gain, 1.0f);
    }
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(0);
    spu_shadow_reset();
}

}  // namespace

namespace {

// The real mix on the SPU: a steady tone on voice 0 for two verifier windows. The shadow's level
// must come out close to the exact mix's (the volumes and envelope are applied the same way),
// and a tone that tracks is proven, after which the shadow's frames are what the ring holds.
TEST(SpuShadowMix, ToneOnTheSpuIsMixedJudgedAndProven) {
    setenv("PSX_AUDIO_SHADOW", "yes", 1);
    spu_shadow_set_enabled(0);
    SpuHooks h{};
    h.shadow_enabled = spu_shadow_enabled;
    h.shadow_reset = spu_shadow_reset;
    h.shadow_process = spu_shadow_process;
    spu_set_hooks(&h);
    spu_test::reset();
    spu_test::start_tone();
    for (int i = 0; i < 3 * kWindow / 4096; ++i) {
        spu_test::run_samples(4096);
        spu_test::drain();
    }
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    spu_set_hooks(nullptr);
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(0);
    EXPECT_EQ(info.state, 1);
    EXPECT_NEAR(info.level_ratio, 1.0f, 0.15f) << "the shadow's level drifted from the exact mix";
    EXPECT_EQ(info.proven, 1) << "correlation " << info.correlation << " ratio " << info.level_ratio;
    EXPECT_EQ(info.reverts, 0u);
}

}  // namespace
