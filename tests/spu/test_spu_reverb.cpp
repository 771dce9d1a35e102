// SPU reverb: a unit impulse through a hand-made preset shows its taps at the configured delays,
// at the halved rate and with the averaging between network runs; disabled writes still read.
#include <gtest/gtest.h>

#include "spu/spu.h"
#include "tests/support/spu_harness.h"

using namespace spu_test;

namespace {
// Reverb configuration word offsets from 1F801C00.
constexpr uint32_t kRev = 0x1C0;
enum { dAPF1, dAPF2, vIIR, vCOMB1, vCOMB2, vCOMB3, vCOMB4, vWALL, vAPF1, vAPF2, mLSAME, mRSAME,
       mLCOMB1, mRCOMB1, mLCOMB2, mRCOMB2, dLSAME, dRSAME, mLDIFF, mRDIFF, mLCOMB3, mRCOMB3,
       mLCOMB4, mRCOMB4, dLDIFF, dRDIFF, mLAPF1, mRAPF1, mLAPF2, mRAPF2, vLIN, vRIN };
void rev(int reg, uint16_t v) { wr(kRev + 2 * reg, v); }

// Impulse in through CD audio (into the reverb as well as dry); returns the left channel.
std::vector<int16_t> impulse_run(uint16_t spucnt, int samples) {
    reset();
    wr(0x180, 0x3FFF);
    wr(0x182, 0x3FFF);
    wr(0x184, 0x7FFF);  // reverb output volume
    wr(0x186, 0x7FFF);
    wr(0x1B0, 0x7FFF);
    wr(0x1B2, 0x7FFF);
    wr(0x1A2, 0x8000);  // work area from 40000
    rev(vIIR, 0x7FFF);
    rev(vLIN, 0x7FFF);
    rev(vCOMB1, 0x7FFF);
    rev(vCOMB2, 0x4000);
    rev(mLSAME, 0x100);
    rev(mRSAME, 0x200);
    rev(mLDIFF, 0x300);
    rev(mRDIFF, 0x400);
    rev(mLCOMB1, 0x100 - 10);  // 10 units = 40 network runs = 80 samples behind mLSAME
    rev(mLCOMB2, 0x100 - 20);  // 160 samples
    rev(mLAPF1, 0x600);
    rev(mLAPF2, 0x700);
    wr(0x1AA, spucnt);
    std::vector<int16_t> f(2 * (size_t)samples, 0);
    f[0] = 16384;
    spu_cd_audio_push(f.data(), samples);
    run_samples((uint32_t)samples);
    auto out = drain();
    std::vector<int16_t> left;
    for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
    return left;
}
}  // namespace

TEST(SpuReverb, ImpulseTapsAtConfiguredDelays) {
    auto l = impulse_run(0x8085, 400);  // enable, reverb writes, CD into reverb, CD on
    ASSERT_EQ(l.size(), 400u);
    EXPECT_NE(l[0], 0) << "dry impulse";
    for (int i = 1; i <= 80; i++) ASSERT_EQ(l[i], 0) << i;
    // The pulse enters the network at half amplitude (pair averaging); the network output is
    // averaged with the previous run, so the tap shows as half, full, half.
    EXPECT_NEAR(l[82], 8186, 4);
    EXPECT_NEAR(l[81], l[82] / 2, 2);
    EXPECT_NEAR(l[83], l[82] / 2, 2);
    for (int i = 85; i <= 160; i++) ASSERT_LE(std::abs(l[i]), 2) << i;
    EXPECT_NEAR(l[162], 4093, 4) << "second comb at half volume, 160 samples later";
}

TEST(SpuReverb, WritesDisabledLeaveWorkAreaButStillRead) {
    auto l = impulse_run(0x8005, 200);  // no reverb writes
    for (int i = 1; i < 200; i++) ASSERT_EQ(l[i], 0) << i;
    for (uint32_t a = 0x40000; a < 0x48000; a++) ASSERT_EQ(spu_get_ram()[a], 0) << std::hex << a;
    // Reads still run the IRQ check inside the work area.
    reset();
    wr(0x1A2, 0x8000);
    wr(0x1A4, 0x8000 + 3);
    wr(0x1AA, 0xC040);  // IRQ on, reverb writes off
    run_samples(20);  // ten runs: the current address is still below the IRQ unit
    EXPECT_FALSE(take_spu_irq());
    run_samples(8);
    EXPECT_TRUE(take_spu_irq());
}

// Work-area addresses wrap within the area, also for offsets longer than it: in a 1000h-byte area
// at the top of sound RAM, a tap 80 samples behind its write shows at the same delay whether the
// write, the read, both or neither cross the end of the area.
TEST(SpuReverb, TapsWrapWithinTheWorkArea) {
    struct Case {
        uint16_t same, comb1;  // mLSAME and mLCOMB1 in 8-byte units (area length: 200h units)
        int at;                // sample of the impulse
    };
    const Case cases[] = {
        {0x100, 0x0F6, 0},           // neither wraps
        {0x1F0, 0x1E6, 200},         // both wrap as the current address moves on
        {0x1F0, 0x1E6 + 0x200, 0},   // the read's offset is longer than the area
        {0x1F0 + 0x200, 0x1E6, 0},   // the write's offset is longer than the area
    };
    for (const Case& c : cases) {
        reset();
        wr(0x180, 0x3FFF);
        wr(0x182, 0x3FFF);
        wr(0x184, 0x7FFF);
        wr(0x186, 0x7FFF);
        wr(0x1B0, 0x7FFF);
        wr(0x1B2, 0x7FFF);
        wr(0x1A2, 0xFE00);  // work area 7F000-7FFFF
        rev(vIIR, 0x7FFF);
        rev(vLIN, 0x7FFF);
        rev(vCOMB1, 0x7FFF);
        rev(mLSAME, c.same);
        rev(mLDIFF, c.same);
        rev(mLCOMB1, c.comb1);
        wr(0x1AA, 0x8085);
        const int samples = 400;
        std::vector<int16_t> f(2 * (size_t)samples, 0);
        f[2 * (size_t)c.at] = 16384;
        spu_cd_audio_push(f.data(), samples);
        run_samples((uint32_t)samples);
        auto out = drain();
        ASSERT_EQ(out.size(), 2u * samples);
        auto left = [&](int i) { return out[2 * (size_t)i]; };
        EXPECT_NE(left(c.at), 0) << c.same;
        for (int i = c.at + 1; i <= c.at + 80; i++) ASSERT_EQ(left(i), 0) << c.same << " " << i;
        EXPECT_NEAR(left(c.at + 82), 8186, 4) << c.same << " " << c.comb1;
    }
}
