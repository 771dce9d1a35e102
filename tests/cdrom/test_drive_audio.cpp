// Drive audio: CD-DA playback into the SPU's CD input (PCM equality, report mode, auto-pause,
// track changes) and XA-ADPCM (frame counts per format, equality with an independent decoder,
// the volume matrix, the filter).
#include <cmath>
#include "cdrom/cdrom_internal.h"
#include "spu/spu.h"
#include "tests/cdrom/test_drive_common.h"
#include "tools/xa_encoder/xa_encoder.h"

using namespace cdrom_test;

namespace {

// Reads the SPU's running count of frames received on its CD input. The count is not cleared
// between tests, so callers compare two readings.
uint64_t frames_pushed() {
    SpuDebugInfo info{};
    spu_debug_info(&info);
    return info.cd_frames_pushed;
}

// Makes a sine of the given number of frames, interleaved when stereo. The right channel has its
// own pitch, level and phase, so swapped or merged channels cannot pass for the right ones.
std::vector<int16_t> tone(size_t frames, bool stereo, double hz, double rate) {
    std::vector<int16_t> pcm;
    for (size_t i = 0; i < frames; ++i) {
        double t = (double)i / rate;
        pcm.push_back((int16_t)(12000 * std::sin(2 * M_PI * hz * t)));
        if (stereo) pcm.push_back((int16_t)(9000 * std::sin(2 * M_PI * hz * 1.5 * t + 1)));
    }
    return pcm;
}

} // namespace

// Fixture for CD-DA: 150 data sectors at LBA 0-149, then audio track 2 at 150-239 and track 3 at
// 240-259. The generated audio is kept, so what reaches the SPU can be compared with the bytes put
// on the disc.
class DriveCdda : public DriveTest {
protected:
    std::vector<uint8_t> track2, track3;
    void SetUp() override {
        track2 = disc_image::audio_sectors(90, 2);
        track3 = disc_image::audio_sectors(20, 3);
        mount(150, {track2, track3});
    }
    std::vector<int16_t> sector_pcm(const std::vector<uint8_t>& t, uint32_t i) {
        std::vector<int16_t> out(588 * 2);
        // Joins little-endian byte pairs. A sector is 588 stereo frames of 4 bytes, 2352 in all,
        // so sample 1 of sector 1 comes from bytes 2354 and 2355.
        for (size_t k = 0; k < out.size(); ++k) out[k] = (int16_t)(t[2352 * i + 2 * k] | t[2352 * i + 2 * k + 1] << 8);
        return out;
    }
};

TEST_F(DriveCdda, PlayPushesTheBinPcmAtUnityVolume) {
    // Status, then first track 1 and last track 3.
    EXPECT_EQ(first(0x13), (std::vector<uint8_t>{0x02, 0x01, 0x03}));
    EXPECT_EQ(first(0x14, {0x02}), (std::vector<uint8_t>{0x02, 0x00, 0x04})); // 150 + 150 sectors
    EXPECT_EQ(first(0x03, {0x02}), (std::vector<uint8_t>{0x82}));
    uint64_t played = cdrom_stat_cdda_sectors_played();
    for (uint32_t i = 0; i < 5; ++i) {
        // One single-speed sector lasts 33868800 / 75 = 451584 cycles, so each pass plays exactly
        // one.
        run(451584);
        ASSERT_EQ(cdrom_stat_cdda_sectors_played() - played, i + 1);
        EXPECT_EQ(cd_input_tail(588), sector_pcm(track2, i)) << "sector " << i;
    }
    EXPECT_EQ(first(0x11)[0], 0x02); // GetlocP reports track 2
    // The third argument is the expected interrupt, INT5 for an error. Status 0x83 is the playing
    // 0x82 with the error bit added, so the bad request does not stop playback.
    EXPECT_EQ(first(0x03, {0x04}, 5), (std::vector<uint8_t>{0x83, 0x10})); // no track 4
}

TEST_F(DriveCdda, ReportModeAlternatesAbsoluteAndRelative) {
    first(0x0E, {0x04});
    first(0x03, {0x02});
    std::vector<std::vector<uint8_t>> reports;
    for (int i = 0; i < 75; ++i) {
        run(451584);
        if (irq_type() == 1) {
            reports.push_back(responses());
            ack();
        }
    }
    // LBA 150 to 224 are absolute frames 300 to 374. One report falls on each multiple of 10, from
    // 300 to 370, which makes 8.
    ASSERT_EQ(reports.size(), 8u);
    // First report at the sector whose absolute frame is a multiple of 10: LBA 150 is 00:04:00.
    EXPECT_EQ(reports[0], (std::vector<uint8_t>{0x82, 0x02, 0x01, 0x00, 0x04, 0x00, reports[0][6], reports[0][7]}));
    EXPECT_EQ(reports[1][4], 0x80); // relative 00:00:10 with bit 7 in the second byte
    EXPECT_EQ(reports[1][5], 0x10);
}

TEST_F(DriveCdda, AutoPauseStopsAtTrackEndWithoutItPlaybackGoesOn) {
    for (bool autopause : {true, false}) {
        // Each pass needs a fresh drive, or the second would start from the state left by the
        // first.
        reset(cue);
        first(0x0E, {(uint8_t)(autopause ? 0x02 : 0x00)});
        first(0x03, {0x02});
        // Plays the 90 sectors of track 2 and a little more, just enough to cross into track 3.
        run(451584ull * 90 + 1000);
        if (autopause) {
            EXPECT_EQ(irq_type(), 4);
            // The play bit 0x80 is gone from the status and only the motor bit is left.
            EXPECT_EQ(responses(), (std::vector<uint8_t>{0x02}));
            ack();
        } else {
            EXPECT_EQ(irq_type(), 0);
            // Without auto-pause the end of a track raises no interrupt, and GetlocP already
            // reports track 3.
            EXPECT_EQ(first(0x11)[0], 0x03);
        }
    }
}

TEST_F(DriveCdda, MuteStillAdvancesAndPushesSilence) {
    first(0x0B);
    first(0x03, {0x02});
    run(451584 * 2);
    std::vector<int16_t> tail = cd_input_tail(588);
    // The size is checked first, because the loop would pass on an empty tail.
    ASSERT_EQ(tail.size(), 1176u);
    for (int16_t v : tail) ASSERT_EQ(v, 0);
}

// Fixture for XA audio. It mounts no disc in SetUp; each test builds its own stream and calls
// mount_xa, which also resets the drive, so mode, filter and Setloc have to be sent after it.
class DriveXa : public DriveTest {
protected:
    // Track 1: 30 patterned data sectors, then the XA sectors from LBA 30.
    void mount_xa(const std::vector<uint8_t>& xa) {
        std::vector<uint8_t> raw = pattern_sectors(30);
        raw.insert(raw.end(), xa.begin(), xa.end());
        // Twenty empty sectors follow the stream, so a read that runs past its end is still on the
        // disc.
        raw.resize(raw.size() + 2352 * 20, 0);
        cue = write_disc(dir.path(), "xa", raw, {});
        reset(cue);
    }
};

TEST_F(DriveXa, FrameCountsPerFormat) {
    // A 4-bit sector holds 4032 samples, so 2016 frames in stereo or 4032 in mono. Going to 44.1
    // kHz multiplies by 7/6 from 37800 Hz and by 7/3 from 18900 Hz: 2016 * 7/6 = 2352 and 4032 *
    // 7/3 = 9408. The 8-bit formats push nothing.
    struct Case {
        xa_encoder::XaFormat fmt;
        uint64_t frames; // 44.1 kHz frames pushed for one sector; 0 = skipped
    } cases[] = {
        {{true, false, false}, 2352},  {{false, false, false}, 4704}, {{true, true, false}, 4704},
        {{false, true, false}, 9408},  {{true, false, true}, 0},      {{false, true, true}, 0},
    };
    for (const Case& c : cases) {
        // Samples per sector over both channels. The tone length n * 2 / channels then comes to
        // two sectors' worth of frames in either layout.
        int n = xa_encoder::frames_per_sector(c.fmt) * (c.fmt.stereo ? 2 : 1);
        auto xa = xa_encoder::encode_stream(tone((size_t)n * 2 / (c.fmt.stereo ? 2 : 1), c.fmt.stereo, 440,
                                                 c.fmt.half_rate ? 18900 : 37800),
                                            c.fmt, 30, 1, 0);
        mount_xa(xa);
        first(0x0E, {0xC0});
        setloc(30);
        first(0x1B);
        uint64_t before = frames_pushed();
        run(903168ull + 20000 + 1237952 + 40000);  // the first sector: two single-speed periods and the cold seek
        EXPECT_EQ(frames_pushed() - before, c.frames)
            << "stereo " << c.fmt.stereo << " half " << c.fmt.half_rate << " 8-bit " << c.fmt.eight_bit;
        EXPECT_EQ(irq_type(), c.frames ? 0 : 1); // undecodable audio is delivered as data
    }
}

TEST_F(DriveXa, VolumeMatrixSwapsChannels) {
    xa_encoder::XaFormat fmt{true, false, false};
    auto xa = xa_encoder::encode_stream(tone(2016, true, 440, 37800), fmt, 30, 1, 0);
    std::vector<std::vector<int16_t>> outs;
    for (bool swap : {false, true}) {
        mount_xa(xa);
        if (swap) {
            cdrom_write(0x1F801800u, 2);
            cdrom_write(0x1F801802u, 0x00); // left to left
            cdrom_write(0x1F801803u, 0x80); // left to right
            cdrom_write(0x1F801800u, 3);
            cdrom_write(0x1F801802u, 0x80); // right to left
            cdrom_write(0x1F801801u, 0x00); // right to right
            // The four volumes written above take effect with this bit; without it the second pass
            // would sound like the first.
            cdrom_write(0x1F801803u, 0x20);
        }
        first(0x0E, {0xC0});
        setloc(30);
        first(0x1B);
        uint64_t before = frames_pushed();
        while (frames_pushed() == before) run(20000);
        // The loop above stops soon after the first push, and 2352 frames are the whole output of
        // one such stereo sector.
        outs.push_back(cd_input_tail(2352));
    }
    ASSERT_EQ(outs[0].size(), outs[1].size());
    // Samples alternate left and right, so each left of the first pass must equal the right of the
    // second and the other way round. At full volume the match is exact.
    for (size_t i = 0; i < outs[0].size(); i += 2) {
        ASSERT_EQ(outs[0][i], outs[1][i + 1]);
        ASSERT_EQ(outs[0][i + 1], outs[1][i]);
    }
}

TEST_F(DriveXa, FilterSkipsOtherChannelsAndDataSectorsStillArrive) {
    xa_encoder::XaFormat fmt{false, false, false};
    auto xa = xa_encoder::encode_stream(tone(4032 * 2, false, 440, 37800), fmt, 30, 1, 3);
    mount_xa(xa);
    first(0x0D, {0x01, 0x02}); // channel 2: the sectors are channel 3
    // 0xC8 is 0xC0 with the filter bit 0x08; the file and channel set above count only while that
    // bit is on.
    first(0x0E, {0xC8});
    setloc(30);
    first(0x1B);
    uint64_t before = frames_pushed();
    run(903168 + 20000 + 1237952 + 225792 + 100); // both XA sectors (LBA 30, 31) are due by then
    EXPECT_EQ(frames_pushed(), before);
    // Skipped sectors still move the drive forward, so the position reaches LBA 31 although
    // nothing was heard or delivered.
    EXPECT_EQ(cdrom_get_delivered_lba(), 31);
    EXPECT_EQ(irq_type(), 0); // filtered real-time audio is not delivered as data either
}

// Compares the decoder with Debian's ffmpeg (adpcm_xa through the psxstr demuxer) on sectors of
// our own encoder.
TEST(DriveXaDecoder, MatchesFfmpegAdpcmXa) {
    int code = -1;
    // The comparison needs an outside program, so the test is skipped, not failed, where the shell
    // cannot find it.
    psx_test::run_capture("command -v ffmpeg >/dev/null 2>&1", &code);
    if (code != 0) GTEST_SKIP() << "ffmpeg not installed";
    psx_test::TempDir dir;
    for (bool stereo : {false, true}) {
        for (bool half : {false, true}) {
            xa_encoder::XaFormat fmt{stereo, half, false};
            int per = xa_encoder::frames_per_sector(fmt);
            // Six full sectors of sound need no padding, so the decoded output and the source tone
            // can be compared index by index.
            auto pcm = tone((size_t)per * 6, stereo, 700, half ? 18900 : 37800);
            auto sectors = xa_encoder::encode_stream(pcm, fmt, 0, 1, 0);
            psx_test::write_bytes(dir / "a.str", sectors);
            psx_test::run_capture("ffmpeg -v error -y -f psxstr -i '" + (dir / "a.str").string() +
                                      "' -f s16le -acodec pcm_s16le '" + (dir / "a.raw").string() + "'",
                                  &code);
            ASSERT_EQ(code, 0);
            std::vector<uint8_t> ref = psx_test::read_bytes(dir / "a.raw");
            std::vector<int16_t> ours;
            // ADPCM predicts each sample from the ones before it. The two history values per
            // channel start at zero and must carry over from sector to sector; clearing them
            // inside the loop would spoil the start of the second sector.
            int32_t hl[2] = {0, 0}, hr[2] = {0, 0};
            // Room for the largest case, 4032 mono frames, since the decoder writes a left and
            // right pair for each frame.
            static int16_t buf[4032 * 2];
            for (size_t s = 0; s < sectors.size() / 2352; ++s) {
                int n = cdrom_detail::xa_decode_sector(sectors.data() + 2352 * s, hl, hr, buf);
                EXPECT_EQ(n, stereo ? 2016 : 4032);
                for (int i = 0; i < n; ++i) {
                    // For mono the left value of each pair is enough, as the reference has one
                    // channel.
                    ours.push_back(buf[2 * i]);
                    if (stereo) ours.push_back(buf[2 * i + 1]);
                }
            }
            // The reference is raw 16-bit data, two bytes a sample. Equal lengths must hold before
            // the loop below indexes both.
            ASSERT_EQ(ref.size(), ours.size() * 2) << "stereo " << stereo << " half " << half;
            for (size_t i = 0; i < ours.size(); ++i)
                ASSERT_EQ((int16_t)(ref[2 * i] | ref[2 * i + 1] << 8), ours[i]) << "sample " << i;
            // The encoder tracks the decoder: its output is close to the source tone.
            double err = 0;
            for (size_t i = 0; i < ours.size(); ++i) err += std::abs(ours[i] - pcm[i]);
            // A mean error under 200 is below 2 percent of the left channel's peak of 12000. It
            // allows for ADPCM loss, while the check against ffmpeg above allows none.
            EXPECT_LT(err / (double)ours.size(), 200.0);
        }
    }
}

TEST_F(DriveXa, EndOfFileWithAutoPauseGivesInt4AndStops) {
    xa_encoder::XaFormat fmt{true, false, false};
    auto xa = xa_encoder::encode_stream(tone(2016 * 2, true, 440, 37800), fmt, 30, 1, 0); // 2 sectors, EOF on 31
    mount_xa(xa);
    // 0xC2 is 0xC0 with the auto-pause bit 0x02.
    first(0x0E, {0xC2});
    setloc(30);
    first(0x1B);
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    // Sector 30 goes to the SPU without an interrupt, so the first one seen is the INT4 for the
    // end of file on LBA 31.
    EXPECT_EQ(irq_type(), 4);
    EXPECT_EQ(cdrom_get_delivered_lba(), 31);
    ack();
    // Four more double-speed periods without an interrupt show that the read has ended and is not
    // just waiting for the acknowledge.
    run(225792 * 4);
    EXPECT_EQ(irq_type(), 0);
    EXPECT_EQ(cdrom_data_read_active(), 0);
}
