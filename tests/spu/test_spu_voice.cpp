// SPU voices: ADPCM decoding against an independent reference and the reference console data,
// pitch stepping through the Gaussian interpolator, loop flags and ENDX, ADSR phases, key events,
// pitch modulation and noise.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "spu/spu.h"
#include "tests/support/spu_harness.h"
#include "tests/support/test_paths.h"

using namespace spu_test;

namespace {

// Reference decoder, written from the format description without sharing code with the SPU.
struct RefDecoder {
    int32_t s1 = 0, s2 = 0;
    void block(const uint8_t* b, std::vector<int32_t>& out) {
        static const int k[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};
        int shift = std::min(b[0] & 0xF, 12), filter = b[0] >> 4;
        int w1 = filter < 5 ? k[filter][0] : 0, w2 = filter < 5 ? k[filter][1] : 0;
        for (int i = 0; i < 28; i++) {
            int nib = (b[2 + i / 2] >> (4 * (i & 1))) & 0xF;
            int32_t signed_nib = nib >= 8 ? nib - 16 : nib;
            int32_t x = (signed_nib * 4096) / (1 << shift);
            if (signed_nib < 0 && ((signed_nib * 4096) % (1 << shift)) != 0) x -= 1;  // floor
            int64_t pred = (int64_t)s1 * w1 + (int64_t)s2 * w2 + 32;
            x += (int32_t)(pred >= 0 ? pred / 64 : -((-pred + 63) / 64));
            x = std::max(-32768, std::min(32767, x));
            s2 = s1;
            s1 = x;
            out.push_back(x);
        }
    }
};

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> r;
    for (auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

std::vector<uint8_t> ramp_block(uint8_t header, uint8_t flags, int seed) {
    int nib[28];
    for (int i = 0; i < 28; i++) nib[i] = (i * 5 + seed * 3) & 0xF;
    auto b = adpcm_block(header & 0xF, header >> 4, flags, nib);
    return b;
}

int16_t ram16(uint32_t a) { return (int16_t)(spu_get_ram()[a] | (spu_get_ram()[a + 1] << 8)); }

}  // namespace

TEST(SpuAdpcm, HandBuiltBlocksMatchReferenceForEveryFilterAndShift) {
    int16_t s1 = 0, s2 = 0;
    RefDecoder ref;
    for (int filter = 0; filter < 16; filter++) {
        for (int shift = 0; shift < 16; shift++) {
            auto b = ramp_block((uint8_t)(shift | (filter << 4)), 0, filter * 16 + shift);
            int16_t out[28];
            std::vector<int32_t> want;
            spu_adpcm_decode_block(b.data(), &s1, &s2, out);
            ref.block(b.data(), want);
            for (int i = 0; i < 28; i++)
                ASSERT_EQ(out[i], want[i]) << "filter " << filter << " shift " << shift << " i " << i;
        }
    }
}

TEST(SpuAdpcm, GaussianTableMatchesItsDocumentedShape) {
    const int16_t* g = spu_gauss_table;
    EXPECT_EQ(g[0], -1);
    EXPECT_EQ(g[15], -1);
    EXPECT_EQ(g[16], 0);
    EXPECT_EQ(g[22], 0);
    EXPECT_EQ(g[23], 1);
    EXPECT_EQ(g[255], 4807);
    EXPECT_EQ(g[256], 4871);
    EXPECT_EQ(g[511], 0x59B3);
    for (int i = 1; i < 512; i++) ASSERT_LE(g[i - 1], g[i]) << i;
    for (int i = 0; i < 256; i++) {
        int sum = g[0xFF - i] + g[0x1FF - i] + g[0x100 + i] + g[i];
        ASSERT_GE(sum, 32639) << i;
        ASSERT_LE(sum, 32641) << i;
    }
}

// Reference console sample data: our decoder against ffmpeg's adpcm_psx decoder on the same data.
// ffmpeg predicts with a truncating division by 64 and keeps unclamped history, where the console
// adds 32 before the shift; the streams therefore agree closely but not bit for bit, and the
// comparison bounds the difference instead (a decoding fault would show as noise of full scale).
TEST(SpuAdpcm, ReferenceVagFilesMatchFfmpeg) {
    int code = -1;
    psx_test::run_capture("command -v ffmpeg >/dev/null", &code);
    if (code != 0) GTEST_SKIP() << "ffmpeg not installed";
    auto dir = psx_test::testdata_file("ps1-tests/spu/stereo");
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() != ".vag") continue;
        files++;
        std::string data = psx_test::read_file(e.path());
        ASSERT_GT(data.size(), 48u);
        std::string pcm = psx_test::run_capture("ffmpeg -hide_banner -loglevel error -f vag -i '" +
                                                e.path().string() + "' -f s16le -acodec pcm_s16le -");
        size_t blocks = (data.size() - 48) / 16;
        ASSERT_EQ(pcm.size(), blocks * 28 * 2) << e.path();
        int16_t s1 = 0, s2 = 0;
        int max_diff = 0;
        double err2 = 0, sig2 = 0;
        for (size_t b = 0; b < blocks; b++) {
            int16_t out[28];
            spu_adpcm_decode_block(reinterpret_cast<const uint8_t*>(data.data()) + 48 + b * 16, &s1, &s2, out);
            for (int i = 0; i < 28; i++) {
                int16_t want;
                memcpy(&want, pcm.data() + (b * 28 + i) * 2, 2);
                int d = std::abs(out[i] - want);
                max_diff = std::max(max_diff, d);
                err2 += (double)d * d;
                sig2 += (double)want * want;
            }
        }
        EXPECT_LE(max_diff, 96) << e.path();
        EXPECT_GT(sig2, 0.0);
        EXPECT_LT(err2, sig2 * 1e-4) << e.path() << ": more than -40 dB of difference";
    }
    EXPECT_EQ(files, 4);
}

class SpuVoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        spu_event_set_mix_recording(1);  // these cases check loop events too
        wr(0x1AA, 0x8000);
        wr(0x180, 0x3FFF);
        wr(0x182, 0x3FFF);
    }
    // Voice 1 at 0x1000 with the given data; attack as fast as it goes, sustain held.
    void start_voice1(const std::vector<uint8_t>& data, uint16_t pitch, uint16_t adsr1 = 0x000F,
                      uint16_t adsr2 = 0x1FC0) {
        upload(0x1000, data);
        wv(1, 0, 0x3FFF);
        wv(1, 1, 0x3FFF);
        wv(1, 2, pitch);
        wv(1, 3, 0x1000 / 8);
        wv(1, 4, adsr1);
        wv(1, 5, adsr2);
        wr(0x188, 1 << 1);
    }
};

TEST_F(SpuVoiceTest, PitchStepsThroughGaussianInterpolation) {
    for (uint16_t pitch : {0x1000, 0x4000, 0x2000}) {
        SetUp();
        auto data = concat({ramp_block(0x00, 0, 1), ramp_block(0x10, 0, 2), ramp_block(0x00, 0, 3),
                            ramp_block(0x20, 0, 4), ramp_block(0x00, 0, 5)});
        RefDecoder ref;
        std::vector<int32_t> seq = {0, 0, 0};
        for (size_t b = 0; b < 5; b++) ref.block(data.data() + 16 * b, seq);
        start_voice1(data, pitch);
        const int samples = 30;
        const int16_t* g = spu_gauss_table;
        for (int k = 0; k < samples; k++) {
            int32_t level = (int16_t)rd(1 * 16 + 0xC);  // the level this sample will use
            run_samples(1);
            size_t n = (size_t)k * pitch / 0x1000 + 3;   // index into seq (3 leading zeros)
            int32_t interp = (int16_t)((g[0xFF] * seq[n - 3] + g[0x1FF] * seq[n - 2] + g[0x100] * seq[n - 1] +
                                        g[0] * seq[n]) >> 15);
            int32_t want = std::max(-32768, std::min(32767, (interp * level) >> 15));
            ASSERT_EQ(ram16(0x800 + 2 * k), want) << "pitch " << std::hex << pitch << " sample " << std::dec << k;
        }
    }
}

// Streaming into a looping voice: the loop's first block is rewritten in sound RAM while the voice
// plays the second. Later passes must play the new bytes, and both blocks (filter 1) are decoded
// from the history they now meet; a decoded-block cache that keyed on the address, or ignored the
// history, would replay the old samples.
TEST_F(SpuVoiceTest, RewrittenLoopBlockPlaysItsNewContents) {
    const auto first = ramp_block(0x11, 0x04, 1), second = ramp_block(0x11, 0x03, 2);
    const auto rewritten = ramp_block(0x13, 0x04, 7);
    RefDecoder ref;
    std::vector<int32_t> seq = {0, 0, 0};
    for (const auto* b : {&first, &second, &first, &second, &rewritten, &second, &rewritten, &second})
        ref.block(b->data(), seq);
    start_voice1(concat({first, second}), 0x1000);
    const int16_t* g = spu_gauss_table;
    for (int k = 0; k < 8 * 28 - 4; k++) {
        if (k == 90) upload(0x1000, rewritten);  // during the second pass over the second block
        int32_t level = (int16_t)rd(1 * 16 + 0xC);
        run_samples(1);
        size_t n = (size_t)k + 3;
        int32_t interp = (int16_t)((g[0xFF] * seq[n - 3] + g[0x1FF] * seq[n - 2] + g[0x100] * seq[n - 1] +
                                    g[0] * seq[n]) >> 15);
        int32_t want = std::max(-32768, std::min(32767, (interp * level) >> 15));
        ASSERT_EQ(ram16(0x800 + 2 * (k & 511)), want) << "sample " << k;
    }
}

TEST_F(SpuVoiceTest, FirstSampleAfterKeyOnIsSilent) {
    start_voice1(concat({ramp_block(0x00, 0, 1), ramp_block(0x00, 0, 2)}), 0x1000);
    run_samples(1);
    EXPECT_EQ(ram16(0x800), 0);
    run_samples(2);
    EXPECT_NE(ram16(0x804), 0);
}

TEST_F(SpuVoiceTest, EndWithoutRepeatSetsEndxThenStops) {
    start_voice1(concat({ramp_block(0x00, 0x01, 1)}), 0x1000);
    run_samples(1);
    EXPECT_EQ(rd(0x19C) & 2, 2) << "ENDX is set when the last block starts";
    SpuVoiceState st;
    EXPECT_EQ(spu_get_voice_state(1, &st)->on, 1u);
    run_samples(27);
    EXPECT_EQ(spu_get_voice_state(1, &st)->on, 1u);
    run_samples(1);
    EXPECT_EQ(spu_get_voice_state(1, &st)->on, 0u);
    EXPECT_EQ(st.env_level, 0);
    SpuEvent ev[8];
    uint32_t n = spu_event_get(ev, 8);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(ev[0].kind, 1);
    EXPECT_EQ(ev[1].kind, 3);
    EXPECT_EQ(ev[1].voice, 1);
    // A key-off of the ended voice records nothing.
    wr(0x18C, 1 << 1);
    EXPECT_EQ(spu_event_total(), 2u);
}

TEST_F(SpuVoiceTest, LoopWithRepeatNeverReleasesAndSetsEndxEachPass) {
    start_voice1(concat({ramp_block(0x00, 0x00, 1), ramp_block(0x00, 0x04, 2), ramp_block(0x00, 0x03, 3)}),
                 0x4000);
    SpuVoiceState st;
    for (int pass = 0; pass < 5; pass++) {
        run_samples(14);  // 56 block samples = two blocks at four a sample
        spu_get_voice_state(1, &st);
        EXPECT_EQ(st.on, 1u);
        EXPECT_NE(st.phase, 3);
        wr(0x19C, 0);
    }
    EXPECT_EQ(st.repeat_addr, 0x1010u);
    EXPECT_EQ(rd(1 * 16 + 0xE), 0x1010 / 8) << "loop start writes the repeat register";
    SpuEvent ev[64];
    uint32_t n = spu_event_get(ev, 64);
    int loops = 0;
    for (uint32_t i = 0; i < n; i++) loops += ev[i].kind == 4;
    EXPECT_GE(loops, 3);
}

TEST_F(SpuVoiceTest, RepeatRegisterWriteRedirectsLoop) {
    start_voice1(concat({ramp_block(0x00, 0x03, 1), ramp_block(0x00, 0x00, 2)}), 0x1000);
    wv(1, 7, 0x1010 / 8);
    run_samples(29);
    SpuVoiceState st;
    spu_get_voice_state(1, &st);
    EXPECT_EQ(st.cur_addr, 0x1020u);
}

namespace {
struct AdsrCase {
    const char* name;
    uint16_t adsr1, adsr2;
    int samples;
    int phase;
    int level_min, level_max;
};
}  // namespace

TEST_F(SpuVoiceTest, AdsrPhases) {
    const AdsrCase cases[] = {
        // Attack rate 127 never moves.
        {"attack never", 0x7F0F, 0x1FC0, 200, 0, 0, 0},
        // Linear attack rate 0: 14336 per sample, reaches 7FFF in 3 steps; sustain level 15 makes
        // the first decay step enter sustain; sustain rate 127 then holds.
        {"attack to sustain", 0x00FF, 0x1FC0, 40, 2, 0x7F00, 0x7FFF},
        // Exponential decay to sustain level 7 (0x4000).
        {"decay to level", 0x0047, 0x1FC0, 3000, 2, 0x3000, 0x4000},
        // Linear sustain decrease (rate 0x28) drains the level.
        {"sustain decrease", 0x000F, 0x4A00, 3000, 2, 0, 0x7000},
    };
    for (const auto& c : cases) {
        SetUp();
        start_voice1(concat({ramp_block(0x00, 0x04, 1), ramp_block(0x00, 0x03, 2)}), 0x1000, c.adsr1, c.adsr2);
        run_samples((uint32_t)c.samples);
        SpuVoiceState st;
        spu_get_voice_state(1, &st);
        EXPECT_EQ(st.phase, c.phase) << c.name;
        EXPECT_GE((int)st.env_level, c.level_min) << c.name;
        EXPECT_LE((int)st.env_level, c.level_max) << c.name;
    }
}

TEST_F(SpuVoiceTest, ExponentialAttackSlowsAbove5FFF) {
    // Rate 40 (shift 10, step 0): 7 << 1 = 14 per sample below 6000, 7 per sample above.
    start_voice1(concat({ramp_block(0x00, 0x04, 1), ramp_block(0x00, 0x03, 2)}), 0x1000, 0xA80F, 0x1FC0);
    SpuVoiceState st;
    int16_t last = 0;
    bool saw_fast = false, saw_slow = false;
    for (int i = 0; i < 4000; i++) {
        run_samples(1);
        spu_get_voice_state(1, &st);
        int d = (int16_t)st.env_level - last;
        if (last < 0x5FF0 && d == 14) saw_fast = true;
        if (last > 0x6000 && last < 0x7F00) {
            ASSERT_TRUE(d == 0 || d == 7) << "step " << d << " at " << last;
            if (d == 7) saw_slow = true;
        }
        last = (int16_t)st.env_level;
    }
    EXPECT_TRUE(saw_fast);
    EXPECT_TRUE(saw_slow);
}

TEST_F(SpuVoiceTest, ReleaseShift31NeverMovesAndKeyOffReleases) {
    start_voice1(concat({ramp_block(0x00, 0x04, 1), ramp_block(0x00, 0x03, 2)}), 0x1000, 0x00FF, 0x1FDF);
    run_samples(10);
    wr(0x18C, 1 << 1);
    run_samples(5000);
    SpuVoiceState st;
    spu_get_voice_state(1, &st);
    EXPECT_EQ(st.phase, 3);
    EXPECT_EQ(st.on, 1u);
    EXPECT_GT(st.env_level, 0x7F00);
    // A fast linear release ends the voice.
    wv(1, 5, 0x1FC0);
    run_samples(100);
    EXPECT_EQ(spu_get_voice_state(1, &st)->on, 0u);
}

TEST_F(SpuVoiceTest, PitchModulationBySilentVoiceLeavesPitch) {
    // Voice 1 modulated by an idle voice 0 (output 0) plays at its own pitch: step = pitch x 8000h >> 15.
    wr(0x190, 0x0003);  // bit 0 is ignored: voice 0 is never modulated
    start_voice1(concat({ramp_block(0x00, 0x04, 1), ramp_block(0x00, 0x03, 2)}), 0x0800);
    run_samples(8);
    SpuVoiceState st;
    spu_get_voice_state(1, &st);
    EXPECT_EQ(st.sample_index, 4);
}

TEST_F(SpuVoiceTest, NoiseReplacesSample) {
    wr(0x1AA, 0x8000 | (0xF << 10) | (3 << 8));  // fastest noise clock
    wr(0x194, 1 << 1);
    start_voice1(concat({ramp_block(0x00, 0x04, 0), ramp_block(0x00, 0x03, 0)}), 0x1000, 0x00FF, 0x1FC0);
    run_samples(64);
    int distinct = 0;
    for (int k = 8; k < 64; k++) distinct += ram16(0x800 + 2 * k) != ram16(0x800 + 2 * (k - 1));
    EXPECT_GT(distinct, 20);
}

// The catch-up runs voice by voice over a chunk unless a voice could read what the chunk writes;
// forced sample by sample, it must give the same frames, captures, events (IRQs among them, at
// their place in sample order) and voice state. IRQ units: never reached, in the sample (voice
// fetches), in voice 3's capture buffer, in the reverb work area. Voice by voice with loop events
// off must give the same again, with the same events less the loop ends and repeats.
TEST(SpuVoiceOrder, VoiceByVoiceEqualsSampleBySample) {
  // Reverb work area above the sample (voice by voice can run), and over all of sound RAM (reverb
  // writes reach the sample, so the catch-up must stay sample by sample and still agree).
  struct Case {
    uint16_t rev_base, irq_unit;
    bool armed;
  };
  const Case cases[] = {{0xC000, 0xBFFF, false}, {0x0000, 0xBFFF, false}, {0xC000, 0x3020 / 8, true},
                        {0xC000, (0xC00 + 0x124) / 8, true}, {0xC000, 0xC000 + 0x91, true},
                        {0x0000, 0x3020 / 8, true}};
  for (const Case& c : cases) {
    const uint16_t rev_base = c.rev_base;
    auto run = [&c, rev_base](bool sample_order, std::vector<int16_t>* out, std::vector<SpuEvent>* events,
                  std::vector<uint8_t>* ram, std::vector<SpuVoiceState>* states, bool loop_events = true) {
        const bool irq_armed = sample_order || c.armed;
        reset();
        spu_event_set_mix_recording(loop_events ? 1 : 0);
        spu_debug_force_sample_order(sample_order ? 1 : 0);
        std::vector<uint8_t> data;
        for (int b = 0; b < 5; b++) {
            auto blk = ramp_block((uint8_t)((b % 5) << 4 | (b + 1)), b == 1 ? 0x04 : (b == 4 ? 0x03 : 0), b);
            data.insert(data.end(), blk.begin(), blk.end());
        }
        auto end_blk = ramp_block(0x12, 0x01, 9);
        data.insert(data.end(), end_blk.begin(), end_blk.end());
        upload(0x3000, data);
        wr(0x180, 0x3FFF);
        wr(0x182, 0x3FFF);
        wr(0x184, 0x2000);
        wr(0x186, 0x2000);
        wr(0x1C0 + 2 * 2, 0x5000);
        wr(0x1C0 + 2 * 3, 0x4000);
        wr(0x1C0 + 2 * 10, 0x300);
        wr(0x1C0 + 2 * 12, 0x200);
        wr(0x1C0 + 2 * 30, 0x6000);
        wr(0x1A2, rev_base);
        wr(0x1A4, c.irq_unit);
        for (int v = 0; v < 24; v++) {
            wv(v, 0, v % 3 == 0 ? (uint16_t)(0x8000 | 0x4000 | (v & 0x1F)) : (uint16_t)0x2000);
            wv(v, 1, 0x1C00);
            wv(v, 2, (uint16_t)(0x0700 + 0x1A3 * v));
            wv(v, 3, (uint16_t)(v == 7 ? (0x3000 + 80) / 8 : 0x3000 / 8));
            wv(v, 4, (uint16_t)(0x2000 | (v << 4) | (v & 0xF)));
            wv(v, 5, (uint16_t)(0x4000 | 0x05C0 | (v & 0x1F)));
            wv(v, 7, 0x3000 / 8);  // an ended voice goes on reading here, not in the capture area
        }
        wr(0x190, 0x0AAA);
        wr(0x194, 0x1001);
        wr(0x198, 0xFFFF);
        wr(0x19A, 0x00FF);
        const uint16_t cnt = (uint16_t)(0x8081 | (irq_armed ? 0x40 : 0) | (2 << 8) | (6 << 10));
        wr(0x1AA, cnt);
        std::vector<int16_t> cd(2 * 6000);
        for (size_t i = 0; i < cd.size(); i++) cd[i] = (int16_t)(i * 131);
        spu_cd_audio_push(cd.data(), 6000);
        wr(0x188, 0xFFFF);
        wr(0x18A, 0x00FF);
        out->clear();
        for (int i = 0; i < 6; i++) {
            run_samples(1000 + 333 * i);
            if (i == 3) wr(0x18C, 0x00F0);
            if (take_spu_irq()) {  // acknowledge and re-arm
                wr(0x1AA, (uint16_t)(cnt & ~0x40));
                wr(0x1AA, cnt);
            }
            auto part = drain();
            out->insert(out->end(), part.begin(), part.end());
        }
        events->resize(spu_event_total());
        events->resize(spu_event_get(events->data(), (uint32_t)events->size()));
        ram->assign(spu_get_ram(), spu_get_ram() + 0x1000);
        states->resize(24);
        for (int v = 0; v < 24; v++) spu_get_voice_state(v, &(*states)[v]);
    };
    // Same kind, voice and value in the same order; the same voice positions and envelopes.
    auto expect_same_events = [](const std::vector<SpuEvent>& x, const std::vector<SpuEvent>& y) {
        ASSERT_EQ(x.size(), y.size());
        for (size_t i = 0; i < x.size(); i++) {
            ASSERT_EQ(x[i].kind, y[i].kind) << i;
            ASSERT_EQ(x[i].voice, y[i].voice) << i;
            ASSERT_EQ(x[i].value, y[i].value) << i;
        }
    };
    auto expect_same_voices = [](const std::vector<SpuVoiceState>& x, const std::vector<SpuVoiceState>& y) {
        for (int v = 0; v < 24; v++) {
            EXPECT_EQ(x[v].cur_addr, y[v].cur_addr) << v;
            EXPECT_EQ(x[v].env_level, y[v].env_level) << v;
            EXPECT_EQ(x[v].pitch_counter, y[v].pitch_counter) << v;
            EXPECT_EQ(x[v].phase, y[v].phase) << v;
        }
    };
    std::vector<int16_t> oa, ob, oc;
    std::vector<SpuEvent> ea, eb, ec;
    std::vector<uint8_t> ra, rb, rc;
    std::vector<SpuVoiceState> sa, sb, sc;
    run(true, &oa, &ea, &ra, &sa);
    run(false, &ob, &eb, &rb, &sb);
    run(false, &oc, &ec, &rc, &sc, false);
    spu_debug_force_sample_order(0);
    size_t irqs = 0;
    for (const SpuEvent& e : ea) irqs += e.kind == 5;
    if (c.irq_unit != 0xBFFF) {
        EXPECT_GE(irqs, 1u) << c.irq_unit << " " << c.rev_base;
    }
    ASSERT_EQ(oa.size(), ob.size());
    EXPECT_TRUE(oa == ob);
    EXPECT_TRUE(ra == rb);
    EXPECT_GT(ea.size(), 100u);
    expect_same_events(ea, eb);
    expect_same_voices(sa, sb);
    EXPECT_TRUE(oc == oa);
    EXPECT_TRUE(rc == ra);
    std::vector<SpuEvent> ea_less_loops;
    for (const SpuEvent& e : ea)
        if (e.kind != 3 && e.kind != 4) ea_less_loops.push_back(e);
    expect_same_events(ec, ea_less_loops);
    expect_same_voices(sc, sa);
  }
}
