// SPU source timing model: chosen by the environment at reset; key events at the end of a
// sample with a play delay, the key-off rules, unmute, idle voices that keep fetching (and so
// can hit the IRQ address), register differences and its snapshot part.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/psx_cycles.h"
#include "spu/spu.h"
#include "tests/support/spu_harness.h"

using namespace spu_test;

namespace {
std::vector<uint8_t> held_sample() {
    std::vector<uint8_t> d;
    for (int b = 0; b < 4; b++) {
        int nib[28];
        for (int i = 0; i < 28; i++) nib[i] = (i * 3 + b) & 0x7;
        auto blk = adpcm_block(2, 1, b == 0 ? 0x04 : (b == 3 ? 0x03 : 0x00), nib);
        d.insert(d.end(), blk.begin(), blk.end());
    }
    return d;
}
}  // namespace

class SpuSource : public ::testing::Test {
protected:
    void SetUp() override { start(false); }
    void TearDown() override {
        unsetenv("PSX_GPU_DMA_MODEL");
        unsetenv("PSX_SPU_KEYOFF_MODEL");
        reset();
    }
    void start(bool keyoff_1119) {
        setenv("PSX_GPU_DMA_MODEL", "quartzline-2.2.2-bounded-quad", 1);
        if (keyoff_1119) setenv("PSX_SPU_KEYOFF_MODEL", "quartzline-1.11.9", 1);
        else unsetenv("PSX_SPU_KEYOFF_MODEL");
        reset();
        upload(0x2000, held_sample());
        wr(0x1A2, 0x8000);
        wr(0x1AA, 0xC000);
        wr(0x180, 0x3FFF);
        wr(0x182, 0x3FFF);
        wv(1, 0, 0x3FFF);
        wv(1, 1, 0x3FFF);
        wv(1, 2, 0x1000);
        wv(1, 3, 0x2000 / 8);
        wv(1, 4, 0x00FF);
        wv(1, 5, 0x1FC0);
    }
    // Voice 2 at the base rate on the block at 0x4000, its repeat address the same block.
    static void voice2_on_block_at_4000() {
        wv(2, 2, 0x1000);
        wv(2, 3, 0x4000 / 8);
        wv(2, 4, 0x00FF);
        wv(2, 5, 0x1FC0);
        wv(2, 7, 0x4000 / 8);
    }
    SpuVoiceState voice1() {
        SpuVoiceState st;
        spu_get_voice_state(1, &st);
        return st;
    }
};

TEST_F(SpuSource, ResetPutsVoicesInSilentRelease) {
    EXPECT_EQ(voice1().phase, 3);
    EXPECT_EQ(spu_snapshot_bytes(), 5433u);
    EXPECT_FALSE(spu_snapshot_len_ok(3332));
    EXPECT_TRUE(spu_snapshot_len_ok(5433));
    EXPECT_TRUE(spu_snapshot_len_ok(8577));
}

TEST_F(SpuSource, KeyOnActsAtSampleEndThenWaitsFourSamples) {
    advance_cycles(300);
    wr(0x188, 1 << 1);  // mid-sample: only latched
    EXPECT_EQ(voice1().phase, 3);
    advance_cycles(468);
    spu_catch_up();  // end of that sample: the key-on applies
    EXPECT_EQ(voice1().phase, 0);
    EXPECT_EQ(voice1().env_level, 0);
    for (int i = 0; i < 4; i++) {
        run_samples(1);
        EXPECT_EQ(voice1().env_level, 0) << "play delay, sample " << i;
        EXPECT_EQ(voice1().pitch_counter, 0);
    }
    run_samples(1);
    EXPECT_GT(voice1().env_level, 0);
}

TEST_F(SpuSource, KeyOffInPlayDelayRules) {
    for (bool rule1119 : {false, true}) {
        start(rule1119);
        wr(0x188, 1 << 1);
        run_samples(1);      // key-on applied at the end of this sample: delay 4
        wr(0x18C, 1 << 1);   // applied at the end of the next sample, when the delay is 3
        run_samples(1);
        EXPECT_EQ(voice1().phase == 3, rule1119) << "1.11.9 rule " << rule1119;
        if (!rule1119) {
            wr(0x18C, 1 << 1);  // one sample later (delay 2) it takes effect
            run_samples(1);
            EXPECT_EQ(voice1().phase, 3);
        }
    }
}

TEST_F(SpuSource, UnmuteBitSilencesVoicesNotCdAudio) {
    wr(0x188, 1 << 1);
    run_samples(40);
    drain();
    run_samples(10);
    auto loud = drain();
    int nz = 0;
    for (auto s : loud) nz += s != 0;
    EXPECT_GT(nz, 5);
    wr(0x1AA, 0x8001);  // unmute clear, CD audio on
    wr(0x1B0, 0x7FFF);
    wr(0x1B2, 0x7FFF);
    std::vector<int16_t> cd(2 * 10, 8000);
    spu_cd_audio_push(cd.data(), 10);
    drain();
    run_samples(10);
    auto muted = drain();
    ASSERT_EQ(muted.size(), 20u);
    // Only the CD frames (plus the reverb, silent here) are heard: constant 8000 scaled.
    for (size_t i = 0; i < muted.size(); i++) EXPECT_EQ(muted[i], ((8000 * 0x7FFF) >> 15) * 0x7FFE >> 15) << i;
}

TEST_F(SpuSource, IdleVoiceFetchesHitIrqAddress) {
    wv(5, 2, 0x3FFF);       // never keyed on, but running (faster than the reverb's walk)
    wr(0x1A4, 0x1000 / 8);  // outside the capture buffers and the reverb work area
    wr(0x1AA, 0xC040);
    EXPECT_FALSE(take_spu_irq());
    int fired = -1;
    for (int i = 0; i < 1750 && fired < 0; i++) {
        run_samples(1);
        if (take_spu_irq()) fired = i;
    }
    SpuVoiceState st;
    spu_get_voice_state(5, &st);
    EXPECT_EQ(fired, -1) << "the voice has not reached 1000 yet; at " << std::hex << st.cur_addr;
    run_samples(100);
    EXPECT_TRUE(take_spu_irq());
}

TEST_F(SpuSource, RegisterDifferences) {
    wv(2, 0, 0x8000 | 0x7F);  // sweep mode: the register reads back as written
    EXPECT_EQ(rd(2 * 16), 0x807F);
    wv(2, 6, 0x1234);         // envelope level is writable in this model
    EXPECT_EQ(rd(2 * 16 + 0xC), 0x1234);
    wr(0x180, 0x2000);
    EXPECT_EQ(rd(0x1B8), 0) << "current main volume is the sweep level, which moves at the next sample";
    run_samples(1);
    EXPECT_EQ(rd(0x1B8), 0x4000);
}

TEST_F(SpuSource, SnapshotRoundTripAndPartChecks) {
    wr(0x198, 0x0002);
    wr(0x1AA, 0xC080);
    wr(0x184, 0x3000);
    wr(0x1C0 + 2 * 2, 0x6000);
    wr(0x1C0 + 2 * 3, 0x5000);
    wr(0x1C0 + 2 * 10, 0x100);
    wr(0x1C0 + 2 * 12, 0x80);
    wr(0x1C0 + 2 * 30, 0x7000);
    wr(0x188, 1 << 1);
    run_samples(333);
    advance_cycles(100);
    drain();
    std::vector<uint8_t> block(spu_snapshot_bytes());
    ASSERT_EQ(block.size(), 5433u);
    spu_snapshot_write(block.data());
    std::vector<uint8_t> ram(spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
    uint64_t at = psx_cycles_count();
    run_samples(900);
    auto want = drain();
    run_samples(50);
    psx_cycles_set_count(at);
    memcpy(spu_get_ram_ptr(), ram.data(), ram.size());
    ASSERT_TRUE(spu_snapshot_read(block.data(), block.size()));
    run_samples(900);
    auto got = drain();
    EXPECT_TRUE(got == want);
    int nz = 0;
    for (auto s : want) nz += s != 0;
    EXPECT_GT(nz, 100);

    auto bad = block;
    bad[3312] = 'X';  // magic
    EXPECT_FALSE(spu_snapshot_validate(bad.data(), bad.size()));
    bad = block;
    bad[3312 + 12 + 1] = 5;  // play delay above 4
    EXPECT_FALSE(spu_snapshot_validate(bad.data(), bad.size()));
    std::vector<uint8_t> native(3332, 0);
    EXPECT_FALSE(spu_snapshot_read(native.data(), native.size()));
}

TEST_F(SpuSource, LoopFlagsEndxNoiseAndRepeatWritten) {
    // One end-without-repeat block at 4000: ENDX comes when the decoder moves past it.
    std::vector<uint8_t> end_block(16, 0x11);
    end_block[0] = 0x00;
    end_block[1] = 0x01;
    upload(0x4000, end_block);
    voice2_on_block_at_4000();
    wr(0x188, 1 << 2);
    run_samples(4);
    EXPECT_EQ(rd(0x19C) & 4, 0) << "not while the block is being decoded";
    run_samples(40);
    EXPECT_EQ(rd(0x19C) & 4, 4);
    SpuVoiceState st;
    spu_get_voice_state(2, &st);
    EXPECT_EQ(st.phase, 3);
    EXPECT_EQ(st.on, 1u) << "the model never clears the on flag";

    // The same with noise enabled: the end does not silence the voice.
    start(false);
    upload(0x4000, end_block);
    wr(0x194, 1 << 2);
    voice2_on_block_at_4000();
    wr(0x188, 1 << 2);
    run_samples(44);
    spu_get_voice_state(2, &st);
    EXPECT_NE(st.phase, 3);

    // A repeat register written after key-on wins over loop-start flags.
    start(false);
    wr(0x188, 1 << 1);
    run_samples(1);
    wv(1, 7, 0x5000 / 8);
    run_samples(120);
    spu_get_voice_state(1, &st);
    EXPECT_EQ(st.repeat, 0x5000 / 8);
    EXPECT_EQ(st.repeat_addr, 0x5000u);
    // After a fresh key-on the loop-start flag of the sample sets it again.
    wr(0x188, 1 << 1);
    run_samples(40);
    spu_get_voice_state(1, &st);
    EXPECT_EQ(st.repeat_addr, 0x2000u);
}
