// Sample playback along the guest's own path, host side: a looped sine is uploaded by DMA-style
// word writes, a voice is set up and keyed on through registers, the clock runs one second, and
// the output's frequency and level are measured. (A guest program doing the same on the whole
// machine is run by e2e_spu_tone.cpp.)
#include <gtest/gtest.h>

#include <cmath>

#include "spu/spu.h"
#include "tests/support/spu_harness.h"

using namespace spu_test;

namespace {
}  // namespace

TEST(SpuPlayback, DmaUploadedSinePlaysAtPitchAndLevel) {
    struct { uint16_t pitch; double hz; } cases[] = {{0x1000, 441.0}, {0x0800, 220.5}, {0x2000, 882.0}};
    for (auto c : cases) {
        reset();
        wr(0x1AA, 0x0020);  // DMA write mode, SPU off during the upload
        upload(0x4000, sine_sample(14000.0));
        wr(0x1AA, 0x8000);
        wr(0x180, 0x3FFF);
        wr(0x182, 0x3FFF);
        wv(0, 0, 0x3FFF);
        wv(0, 1, 0x1FFF);  // right at half volume
        wv(0, 2, c.pitch);
        wv(0, 3, 0x4000 / 8);
        wv(0, 4, 0x00FF);
        wv(0, 5, 0x1FC0);
        wr(0x188, 0x0001);
        drain();
        std::vector<int16_t> out;
        for (int i = 0; i < 44100 / 2100; i++) {  // the host pump's cadence: drain before the ring fills
            run_samples(2100);
            auto part = drain();
            out.insert(out.end(), part.begin(), part.end());
        }
        ASSERT_EQ(out.size(), 88200u);
        const size_t skip = 1000;
        int crossings = 0;
        double sum_l = 0, sum_r = 0;
        for (size_t i = skip; i < 44100; i++) {
            int16_t l = out[2 * i], prev = out[2 * (i - 1)];
            if (prev < 0 && l >= 0) crossings++;
            sum_l += (double)l * l;
            sum_r += (double)out[2 * i + 1] * out[2 * i + 1];
        }
        double seconds = (44100 - skip) / 44100.0;
        double hz = crossings / seconds;
        EXPECT_NEAR(hz, c.hz, c.hz * 0.01) << std::hex << c.pitch;
        double rms_l = std::sqrt(sum_l / (44100 - skip)), rms_r = std::sqrt(sum_r / (44100 - skip));
        EXPECT_NEAR(rms_l, 14000.0 / std::sqrt(2.0), 700.0);
        EXPECT_NEAR(rms_r / rms_l, 0.5, 0.02);
    }
}
