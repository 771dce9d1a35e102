// SPU sample clock, catch-up chunks, the output gate and PCM overlay, the output ring, and the
// CD-audio ring with the capture buffers.
#include <gtest/gtest.h>

#include <vector>

#include "core/psx_cycles.h"
#include "spu/spu.h"
#include "spu/spu_internal.h"
#include "tests/support/spu_harness.h"

using namespace spu_test;

namespace {
// Filled by record_chunk, one entry per overlay call. The overlay is a plain function pointer with
// no context argument, so its results have to land in a global, which SetUp empties.
std::vector<int> g_chunks;
void record_chunk(int16_t* frames, int count) {
    (void)frames;
    g_chunks.push_back(count);
}
// Value returned by gate(): nonzero keeps mixed frames out of the output ring, zero lets them
// through.
int g_gate = 0;
int gate() { return g_gate; }
}  // namespace

// Gives each case a reset SPU, an empty output ring and no callbacks. The overlay and gate are
// cleared again in TearDown, so a case that fails halfway cannot leave its callback installed for
// later tests.
class SpuClock : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        spu_output_flush();
        spu_set_pcm_overlay(nullptr);
        spu_set_output_gate(nullptr);
        g_chunks.clear();
    }
    void TearDown() override {
        spu_set_pcm_overlay(nullptr);
        spu_set_output_gate(nullptr);
    }
};

TEST_F(SpuClock, WholeSamplesOnly) {
    struct { uint64_t cycles; uint32_t frames; } cases[] = {{767, 0}, {768, 1}, {1535, 1}, {1536, 2}};
    for (auto c : cases) {
        // Each row needs a fresh start, because cycles short of a whole sample carry over to the
        // next catch-up. At 768 cycles per sample, 1535 is one sample plus 767 left over.
        SetUp();
        advance_cycles(c.cycles);
        spu_catch_up();
        EXPECT_EQ(spu_output_available(), c.frames) << c.cycles;
    }
    // 1535 leaves 767 pending: one more cycle gives the second sample.
    SetUp();
    advance_cycles(1535);
    spu_catch_up();
    advance_cycles(1);
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 2u);
}

TEST_F(SpuClock, LongGapComesInChunks) {
    spu_set_pcm_overlay(record_chunk);
    run_samples(5000);
    // One catch-up mixes at most 2048 frames at a time, so 5000 splits into 2048 + 2048 + 904. The
    // overlay sees each piece, while the ring and the frame counter see the total.
    EXPECT_EQ(g_chunks, (std::vector<int>{2048, 2048, 904}));
    EXPECT_EQ(spu_output_available(), 5000u);
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.frames, 5000u);
}

TEST_F(SpuClock, GateSuppressesRingButStateAdvances) {
    g_gate = 1;
    spu_set_output_gate(gate);
    wr(0x1AA, 0x8000);
    run_samples(100);
    EXPECT_EQ(spu_output_available(), 0u);
    SpuGlobalState gs;
    spu_get_global_state(&gs);
    // The capture position moves 2 bytes per sample, so 100 samples put it at 200 even though the
    // gate kept every frame out of the ring.
    EXPECT_EQ(gs.capture_pos, 200u);
    g_gate = 0;
}

TEST_F(SpuClock, ClockGoingBackRebasesWithoutOutput) {
    run_samples(10);
    spu_output_flush();
    // Ten samples took 7680 cycles, so a count of 100 lies behind the SPU's last catch-up. The
    // catch-up must take 100 as its new base; an unsigned difference would look like an enormous
    // gap to mix.
    psx_cycles_set_count(100);
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 0u);
    advance_cycles(768);
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 1u);
}

TEST_F(SpuClock, DisabledSpuIsSilentAndZeroesCaptures) {
    // Covers the four capture buffers of 0x400 bytes each with a nonzero fill. Ten samples then
    // clear 20 bytes at the start of each, and byte 20 keeps its 0x55.
    memset(spu_get_ram(), 0x55, 0x1000);
    run_samples(10);
    auto out = drain();
    ASSERT_EQ(out.size(), 20u);
    for (auto s : out) EXPECT_EQ(s, 0);
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(spu_get_ram()[i], 0);
        EXPECT_EQ(spu_get_ram()[0xC00 + i], 0);
    }
    EXPECT_EQ(spu_get_ram()[20], 0x55);
}

// A disabled SPU's chunk zeroes its capture walk at once; it must clear exactly the halfwords the
// sample-by-sample walk would, across the buffers' wrap, over a whole buffer and from an odd
// position (a loaded state's), and leave the position where that walk does.
TEST_F(SpuClock, DisabledSpuCaptureWalkMatchesTheSampleBySampleWalk) {
    // From 0x3E8, 20 samples cover 40 bytes: 12 samples reach the end at 0x400 and the other 8
    // leave the position at 0x10. 511 samples stop one short of a full lap, 512 end where they
    // began, and 700 overlap their own start.
    struct Case { uint32_t pos, samples; } cases[] = {{0, 1}, {0, 10}, {0x3E8, 20}, {0x3FE, 1}, {0x3FE, 2},
                                                    {0x200, 511}, {0x10, 512}, {0x10, 700}, {0x3FF, 3}, {0x1, 600}};
    for (const Case& c : cases) {
        SetUp();
        uint8_t* ram = spu_get_ram();
        // Longer than the 0x1000 bytes of buffers because an odd position spills over: at 0x3FF
        // the halfword's second byte is the first byte of the next buffer, and for the last buffer
        // it is 0x1000. The rest of the margin shows that nothing further is touched.
        std::vector<uint8_t> want(0x1100);
        for (size_t i = 0; i < want.size(); i++) want[i] = ram[i] = (uint8_t)(i * 7 + 1);
        uint32_t p = c.pos;
        for (uint32_t i = 0; i < c.samples; i++) {
            // Reference walk: each sample zeroes one halfword at the same offset in all four
            // buffers, then the position steps by 2 and wraps at 0x400. From 0x3FF the next
            // position is 1, so an odd start stays odd.
            for (uint32_t off = 0; off < 0x1000u; off += 0x400u) want[off + p] = want[off + p + 1] = 0;
            p = (p + 2) & 0x3FFu;
        }
        // Set directly in the SPU's state, since stepping by 2 from zero never gives an odd
        // position.
        g_spu.capture_pos = c.pos;
        run_samples(c.samples);
        for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(ram[i], want[i]) << "pos " << c.pos << " n " << c.samples << " byte " << i;
        EXPECT_EQ(g_spu.capture_pos, p) << c.pos << " " << c.samples;
        auto out = drain();
        ASSERT_EQ(out.size(), 2u * c.samples);
        for (auto v : out) ASSERT_EQ(v, 0);
    }
}

// The ring copies in runs: frames that wrap past its end come back in order, with no drop.
TEST_F(SpuClock, OutputRingWrapsWithoutDrops) {
    std::vector<int16_t> frames(16384 * 2), dst(16384 * 2);
    // Multiplying by an odd number gives all 32768 samples different 16-bit values, so a swapped,
    // repeated or misplaced run cannot compare equal.
    for (size_t i = 0; i < frames.size(); i++) frames[i] = (int16_t)(i * 3 + 1);
    const uint64_t drops0 = spu_output_overflow_drops();
    struct Case { uint32_t skip, count; } cases[] = {{16380, 10}, {16000, 1000}, {1, 16383}, {0, 16384}, {8000, 0}};
    for (const Case& c : cases) {
        spu_output_flush();
        // Appending and popping `skip` frames moves the ring's positions along while leaving it
        // empty, so the next append starts near the end. With 16380 skipped from slot 0, 10 frames
        // fill the last 4 slots and continue in the first 6.
        spu_output_append(frames.data(), c.skip);
        EXPECT_EQ(spu_output_pop(dst.data(), c.skip), c.skip);
        spu_output_append(frames.data(), c.count);
        ASSERT_EQ(spu_output_available(), c.count);
        std::vector<int16_t> got(2 * c.count + 2);
        // Asks for one frame more than is waiting, so the return value must be limited to `count`;
        // `got` has room for that extra frame, which also covers a count of 0.
        EXPECT_EQ(spu_output_pop(got.data(), c.count + 1), c.count);
        for (uint32_t i = 0; i < 2 * c.count; i++) ASSERT_EQ(got[i], frames[i]) << c.skip << " " << c.count << " at " << i;
    }
    EXPECT_EQ(spu_output_overflow_drops(), drops0);
}

TEST_F(SpuClock, OutputRingOverflowPopDropFlush) {
    std::vector<int16_t> frames(20000 * 2);
    for (size_t i = 0; i < 20000; i++) frames[2 * i] = frames[2 * i + 1] = (int16_t)i;
    // The drop counter runs on across flushes, so the checks below compare against its value here.
    uint64_t drops0 = spu_output_overflow_drops();
    spu_output_append(frames.data(), 20000);
    EXPECT_EQ(spu_output_available(), 16384u);
    EXPECT_EQ(spu_output_overflow_drops() - drops0, 3616u);
    int16_t first[2];
    EXPECT_EQ(spu_output_pop(first, 1), 1u);
    // Overflow discards the oldest frames: 20000 - 16384 = 3616 are lost, and since each frame
    // holds its own index, the first one left reads 3616.
    EXPECT_EQ(first[0], 3616);
    // Asking to drop more than is waiting just empties the ring, and these frames do not count as
    // overflow, as the last check confirms.
    spu_output_drop(100000);
    EXPECT_EQ(spu_output_available(), 0u);
    spu_output_append(frames.data(), 30);
    std::vector<int16_t> dst(200);
    EXPECT_EQ(spu_output_pop(dst.data(), 100), 30u);
    EXPECT_EQ(spu_output_pop(nullptr, 100), 0u);
    spu_output_append(frames.data(), 5);
    EXPECT_EQ(spu_output_pop(dst.data(), 0), 0u);
    spu_output_flush();
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(spu_output_overflow_drops() - drops0, 3616u) << "flush keeps the drop counter";
}

TEST_F(SpuClock, CdRingOverflowAndDrain) {
    std::vector<int16_t> big(400000 * 2);
    for (size_t i = 0; i < 400000; i++) big[2 * i] = (int16_t)(i & 0x7FFF);
    spu_cd_audio_push(big.data(), 400000);
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_frames_waiting, 352800u);
    // The ring holds 352800 frames, so 400000 - 352800 = 47200 are counted as overflow.
    EXPECT_EQ(info.cd_overflow_frames, 47200u);

    spu_cd_audio_reset();
    spu_cd_audio_push(big.data(), 352795);
    spu_cd_audio_push(big.data(), 10);
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_frames_waiting, 352800u);
    // 352795 + 10 is 5 over the capacity. The count is 5 and not 47205 because spu_cd_audio_reset
    // clears it, unlike the output ring's flush.
    EXPECT_EQ(info.cd_overflow_frames, 5u);

    // SPU enabled, CD audio off: still drains and captures the raw samples.
    spu_cd_audio_reset();
    std::vector<int16_t> f = {100, -100, 200, -200, 300, -300};
    spu_cd_audio_push(f.data(), 3);
    wr(0x1AA, 0x8000);
    run_samples(2);
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_frames_waiting, 1u);
    // Two samples consume two of the three frames. The second one's left value is stored
    // little-endian at bytes 2 and 3 of the first capture buffer, its right value at the same
    // offset in the buffer at 0x400.
    EXPECT_EQ((int16_t)(spu_get_ram()[2] | spu_get_ram()[3] << 8), 200);
    EXPECT_EQ((int16_t)(spu_get_ram()[0x402] | spu_get_ram()[0x403] << 8), -200);
    auto out = drain();
    for (auto s : out) EXPECT_EQ(s, 0);
    // SPU disabled: nothing drains.
    wr(0x1AA, 0);
    run_samples(5);
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_frames_waiting, 1u);
}

TEST_F(SpuClock, CdAudioHeardAndUnderflowCounting) {
    wr(0x1AA, 0x8001);
    wr(0x180, 0x3FFF);
    wr(0x182, 0x3FFF);
    wr(0x1B0, 0x7FFF);
    wr(0x1B2, 0x7FFF);
    run_samples(10);
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_underflow_frames, 0u) << "not counted before the first push";
    std::vector<int16_t> f(2 * 4, 0);
    f[0] = 16384;
    f[1] = -16384;
    spu_cd_audio_push(f.data(), 4);
    drain();
    run_samples(10);
    spu_debug_info(&info);
    // Four frames against ten samples leave six samples without CD data.
    EXPECT_EQ(info.cd_underflow_frames, 6u);
    wr(0x1AA, 0x8000);
    run_samples(10);
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_underflow_frames, 6u) << "not counted while CD audio is off";
}

TEST_F(SpuClock, CdAudioScaledIntoOutput) {
    wr(0x1AA, 0x8001);
    wr(0x180, 0x3FFF);
    wr(0x182, 0x3FFF);
    wr(0x1B0, 0x4000);
    wr(0x1B2, 0x7FFF);
    std::vector<int16_t> f = {16384, -16384};
    spu_cd_audio_push(f.data(), 1);
    run_samples(1);
    auto out = drain();
    ASSERT_EQ(out.size(), 2u);
    // The main volume register's 0x3FFF acts as 0x7FFE. Left: 16384 at CD volume 0x4000 gives
    // 8192, then 8191 after the main volume. The two CD volumes differ, so exchanged sides would
    // fail.
    EXPECT_EQ(out[0], ((16384 * 0x4000) >> 15) * 0x7FFE >> 15);
    EXPECT_EQ(out[1], ((-16384 * 0x7FFF) >> 15) * 0x7FFE >> 15);
}

TEST_F(SpuClock, CapturePositionWrapsAndToggleBit11) {
    wr(0x1AA, 0x8000);
    int toggles = 0;
    bool last = false;
    for (int i = 0; i < 512; i++) {
        run_samples(1);
        bool b = (rd(0x1AE) & 0x800) != 0;
        if (b != last) toggles++;
        last = b;
    }
    // 512 samples make one lap of the 0x400-byte buffer. Bit 11 sets when the position reaches
    // 0x200 after sample 256 and clears when it wraps to 0 after sample 512.
    EXPECT_EQ(toggles, 2);
    SpuGlobalState gs;
    spu_get_global_state(&gs);
    EXPECT_EQ(gs.capture_pos, 0u);
}

TEST_F(SpuClock, CdSnapshotSection) {
    std::vector<int16_t> f = {1, 2, 3, 4, 5, 6};
    spu_cd_audio_push(f.data(), 3);
    std::vector<uint8_t> sec(spu_cd_snapshot_bytes());
    // A 4-byte frame count followed by 4 bytes per stereo frame: 4 + 3 * 4 = 16.
    EXPECT_EQ(sec.size(), 16u);
    spu_cd_snapshot_write(sec.data());
    EXPECT_TRUE(spu_cd_snapshot_validate(sec.data(), sec.size()));
    // Claims two frames, which needs 12 bytes, but is only 8 long. The refused read must leave the
    // three waiting frames alone.
    uint8_t bad[8] = {2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(spu_cd_snapshot_validate(bad, 8));
    EXPECT_FALSE(spu_cd_snapshot_read(bad, 8));
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_frames_waiting, 3u);
    // A count of zero with no frames is valid, and reading it empties the ring: a read replaces
    // the contents instead of adding to them.
    uint8_t empty[4] = {};
    EXPECT_TRUE(spu_cd_snapshot_read(empty, 4));
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_frames_waiting, 0u);
    EXPECT_TRUE(spu_cd_snapshot_read(sec.data(), sec.size()));
    std::vector<uint8_t> again(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(again.data());
    EXPECT_EQ(again, sec);
}
