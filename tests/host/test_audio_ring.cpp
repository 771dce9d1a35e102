// Rate-controlled audio ring: initialisation checks, priming, ramps, underrun recovery,
// overflow, the controller's settling and the resampler's fidelity (FFT of a sine).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/audio/audio_ring.h"
#include "tests/support/input_audio_analysis.h"

namespace {

RabConfig cfg_44k(double out_rate = 44100.0, double target = 180.0) {
    RabConfig c;
    rab_config_defaults(&c);
    c.in_rate = 44100.0;
    c.out_rate = out_rate;
    c.target_fill_ms = target;
    return c;
}

struct Ring {
    RabRing r{};
    explicit Ring(const RabConfig& c) { EXPECT_EQ(rab_init(&r, &c), 0); }
    ~Ring() { rab_free(&r); }
    void push_const(int n, int16_t v) {
        std::vector<int16_t> b(2 * n, v);
        rab_push(&r, b.data(), n);
    }
    std::vector<int16_t> pull(int n) {
        std::vector<int16_t> b(2 * n + 2, 12345);
        rab_pull(&r, b.data(), n);
        b.resize(2 * n);
        return b;
    }
};

TEST(AudioRing, InitErrorCodesInOrder) {
    RabRing r{};
    RabConfig c;
    rab_config_defaults(&c);
    EXPECT_EQ(rab_init(nullptr, &c), 1);
    EXPECT_EQ(rab_init(&r, nullptr), 1);
    struct Case {
        void (*edit)(RabConfig&);
        int code;
    } cases[] = {
        {[](RabConfig& k) { k.channels = 3; }, 2},
        {[](RabConfig& k) { k.channels = 0; }, 2},
        {[](RabConfig& k) { k.taps = 31; }, 3},
        {[](RabConfig& k) { k.taps = 2; }, 3},
        {[](RabConfig& k) { k.phases = 8; }, 4},
        {[](RabConfig& k) { k.out_rate = 0; }, 5},
        {[](RabConfig& k) { k.in_rate = -1; }, 5},
        {[](RabConfig& k) { k.channels = 3; k.taps = 31; }, 2},
        {[](RabConfig& k) { k.taps = 31; k.phases = 8; }, 3},
    };
    for (auto& cs : cases) {
        RabConfig k = c;
        cs.edit(k);
        EXPECT_EQ(rab_init(&r, &k), cs.code);
    }
    EXPECT_EQ(rab_init(&r, &c), 0);
    rab_free(&r);
    EXPECT_EQ(r.filter, nullptr);
    EXPECT_EQ(r.ring, nullptr);
    rab_free(nullptr);
}

TEST(AudioRing, CapacityAndFilterRowsHaveUnityGain) {
    Ring a(cfg_44k());
    EXPECT_EQ(a.r.capacity, 12382);
    Ring b(cfg_44k(44100.0, 500.0));
    EXPECT_EQ(b.r.capacity, 23848);
    EXPECT_DOUBLE_EQ(a.r.read_pos, 15.0);
    for (int p = 0; p < a.r.cfg.phases; p += 37) {
        double s = 0;
        for (int k = 0; k < a.r.cfg.taps; k++) s += a.r.filter[p * a.r.cfg.taps + k];
        EXPECT_NEAR(s, 1.0, 1e-5) << "phase " << p;
    }
}

TEST(AudioRing, FreshRingIsSilentWithoutUnderruns) {
    Ring a(cfg_44k());
    auto out = a.pull(512);
    for (int16_t s : out) ASSERT_EQ(s, 0);
    RabStats st;
    rab_get_stats(&a.r, &st);
    EXPECT_EQ(st.underrun_frames, 0u);
    EXPECT_EQ(st.pulled_frames, 512u);
}

TEST(AudioRing, PrimesAtTargetThenRampsOver3ms) {
    Ring a(cfg_44k());
    a.push_const(7938 + 15 - 1, 16384);  // fill = 7938 - 1 frames beyond the read position
    auto quiet = a.pull(64);
    for (int16_t s : quiet) ASSERT_EQ(s, 0);
    EXPECT_EQ(a.r.started, 0);
    a.push_const(1 + 64, 16384);
    auto out = a.pull(200);
    EXPECT_EQ(a.r.started, 1);
    // Linear ramp of 132.3 frames: frame i has gain (i+1)/132.3.
    for (int i = 0; i < 200; i++) {
        double g = std::min(1.0, (i + 1) / 132.3);
        ASSERT_NEAR(out[2 * i], 16384 * g, 1.5) << i;
        ASSERT_EQ(out[2 * i], out[2 * i + 1]);
    }
}

TEST(AudioRing, UnderrunFadesHoldsPositionAndRecoversWithoutPriming) {
    Ring a(cfg_44k(44100.0, 20.0));
    a.push_const(900 + 16, 8000);
    a.pull(400);  // start, ramp up to full
    RabStats before;
    rab_get_stats(&a.r, &before);
    int16_t o[2];
    do {  // drain frame by frame until the first frame without data
        rab_pull(&a.r, o, 1);
        ASSERT_TRUE(a.r.underrun_frames > 0 || o[0] == 8000);
    } while (a.r.underrun_frames == 0);
    EXPECT_NEAR(o[0], 8000 * (1 - 1 / 132.3), 1.5);
    double pos = a.r.read_pos;
    auto fade = a.pull(300);
    EXPECT_DOUBLE_EQ(a.r.read_pos, pos);
    RabStats after;
    rab_get_stats(&a.r, &after);
    EXPECT_EQ(after.underrun_frames - before.underrun_frames, 301u);
    for (int i = 0; i < 300; i++) {
        double g = std::max(0.0, 1.0 - (i + 2) / 132.3);
        ASSERT_NEAR(fade[2 * i], 8000 * g, 1.5) << i;
    }
    // New data far below the target: playback resumes at once with a ramp.
    a.push_const(100, -8000);
    auto back = a.pull(40);
    EXPECT_EQ(a.r.started, 1);
    EXPECT_LT(back[78], -1000);
    EXPECT_GT(back[78], -8000);
}

TEST(AudioRing, OverflowDropsOneOldFramePerNewFrame) {
    Ring a(cfg_44k());
    int64_t cap = a.r.capacity;
    int64_t to_full = cap - 1 + (int64_t)a.r.read_pos;  // reach fill = capacity - 1
    a.push_const((int)to_full, 1);
    EXPECT_EQ(a.r.overflow_frames, 0u);
    double pos = a.r.read_pos;
    a.push_const(10, 2);
    EXPECT_EQ(a.r.overflow_frames, 10u);
    EXPECT_DOUBLE_EQ(a.r.read_pos, pos + 10.0);
}

TEST(AudioRing, ControllerDeadBandSettlingAndSaturation) {
    struct Case {
        double fill_ms;
        double want;
    } cases[] = {{180.5, 0.0}, {198.0, 0.002}, {250.0, 0.005}, {120.0, -0.005}};
    for (auto cs : cases) {
        Ring a(cfg_44k());
        int frames = (int)std::lround(cs.fill_ms * 44.1) + 15;
        a.push_const(frames, 0);
        // Hold the fill fixed by moving the read position back after each pull.
        std::vector<int16_t> out(2 * 441);
        for (int i = 0; i < 2000; i++) {
            rab_pull(&a.r, out.data(), 441);
            a.r.read_pos = (double)a.r.write_pos - cs.fill_ms * 44.1;
            ASSERT_LE(std::fabs(a.r.correction), 0.005 + 1e-12);
        }
        EXPECT_NEAR(a.r.correction, cs.want, 1e-5) << cs.fill_ms;
        EXPECT_NEAR(a.r.step, 1.0 + cs.want, 1e-5);
    }
}

TEST(AudioRing, SlewLimitsCorrectionRate) {
    Ring a(cfg_44k());
    a.push_const(12000, 0);  // far above target: wants +0.5 %
    std::vector<int16_t> out(2 * 441);
    rab_pull(&a.r, out.data(), 441);  // 10 ms
    EXPECT_LE(a.r.correction, 0.0075 * 0.01 + 1e-12);
    // A zero-frame pull uses 0.1 ms of elapsed time.
    double c = a.r.correction;
    rab_pull(&a.r, out.data(), 0);
    EXPECT_LE(a.r.correction - c, 0.0075 * 0.0001 + 1e-12);
    EXPECT_GT(a.r.last_fill_ms, 0);
}

TEST(AudioRing, ClipsFullScale) {
    Ring a(cfg_44k(44100.0, 1.0));
    a.push_const(400, -32768);
    a.pull(300);
    auto out = a.pull(10);
    EXPECT_EQ(out[0], -32768);
    RabRing& r = a.r;
    r.last_out[0] = 1.5f;
    r.gain = 1.0;
    r.write_pos = (uint64_t)r.read_pos;  // force a held frame
    int16_t o[2];
    rab_pull(&r, o, 1);
    EXPECT_EQ(o[0], 32767);
}

TEST(AudioRing, ResumeAfterSinkReprimesBelowTarget) {
    Ring a(cfg_44k(44100.0, 20.0));
    a.push_const(1200, 100);
    a.pull(400);
    EXPECT_EQ(a.r.started, 1);
    a.r.correction = 0.004;
    a.r.integral = 0.001;
    rab_resume_after_sink(&a.r);
    EXPECT_EQ(a.r.started, 0);
    EXPECT_EQ(a.r.correction, 0.0);
    EXPECT_EQ(a.r.integral, 0.0);
    EXPECT_DOUBLE_EQ(a.r.step, 1.0);
}

// A 1 kHz sine pushed at 44,100 Hz in 10 ms bursts and pulled at 48,000 Hz in device-sized
// blocks keeps its pitch and stays clean.
TEST(AudioRing, Sine44100To48000KeepsFrequencyAndIsClean) {
    Ring a(cfg_44k(48000.0, 60.0));
    const double amp = 16000;
    uint64_t n = 0;
    auto push_block = [&](int frames) {
        std::vector<int16_t> b(2 * frames);
        for (int i = 0; i < frames; i++, n++) {
            int16_t v = (int16_t)std::lround(amp * std::sin(2 * M_PI * 1000.0 * (double)n / 44100.0));
            b[2 * i] = b[2 * i + 1] = v;
        }
        rab_push(&a.r, b.data(), frames);
    };
    // Primed so that every pull, which follows a 10 ms push, finds the fill at the target.
    push_block(2646 - 441 + 15);
    std::vector<int16_t> out;
    std::vector<int16_t> blk(2 * 480);
    for (int i = 0; i < 300; i++) {  // 3 s
        push_block(441);
        rab_pull(&a.r, blk.data(), 480);
        if (i >= 100) out.insert(out.end(), blk.begin(), blk.end());
    }
    RabStats st;
    rab_get_stats(&a.r, &st);
    EXPECT_EQ(st.underrun_frames, 0u);
    EXPECT_EQ(st.overflow_frames, 0u);
    auto rep = input_test::analyse_tone(input_test::left_channel(out), 48000.0);
    EXPECT_NEAR(rep.frequency_hz, 1000.0, 1.0);
    EXPECT_NEAR(rep.rms, amp / std::sqrt(2.0), amp * 0.01);
    // The phase chosen by truncation (512 phases) bounds the noise near -80 dB at 1 kHz.
    EXPECT_LT(rep.thdn_db, -75.0);
}

}  // namespace
