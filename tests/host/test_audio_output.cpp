// Host audio pump and frame audio update: the pump's drop/sink accounting without a device,
// the path switch, the FMV-skip mute and hangover, and an SPU tone played through the pull path
// into SDL's disk audio driver and measured in what it writes.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/psx_video_timing.h"
#include "host/audio/audio_output_internal.h"
#include "host/video/frame_pacing.h"
#include "host/osd/host_osd.h"
#include "spu/spu.h"
#include "tests/support/input_audio_analysis.h"
#include "tests/support/spu_harness.h"

namespace fs = std::filesystem;
using namespace spu_test;

namespace {

// Holds the device lock for a scope, so the driver's thread pulls nothing while a test looks at
// the ring; a failed assertion that leaves the scope releases it (a lock still held would make
// closing the device wait for ever on the thread it blocks).
struct DeviceLock {
    DeviceLock() { psx_sdl_audio_lock(audio_output().device); }
    ~DeviceLock() { psx_sdl_audio_unlock(audio_output().device); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
};

class AudioOut : public ::testing::Test {
protected:
    void SetUp() override {
        audio_reset();
        reset();
        host_volume_set(100);  // the expectations are for unscaled sound, whatever ran before
    }
    void TearDown() override {
        audio_reset();
        psx_set_midframe_audio_pump(nullptr);
        spu_set_output_gate(nullptr);
        unsetenv("AMBERTIDE_AUDIO_LEGACY");
    }
};

TEST_F(AudioOut, PumpWithoutDeviceDropsBeyond2048AndCountsSink) {
    start_tone();
    run_samples(5000);
    ASSERT_EQ(spu_output_available(), 5000u);
    sdl_audio_pump(true);
    EXPECT_EQ(audio_output().turbo_sink_frames, 5000u);  // 2,952 dropped + 2,048 popped
    EXPECT_EQ(spu_output_available(), 0u);
    run_samples(3000);
    sdl_audio_pump(false);  // no device: discarded, not counted
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(audio_output().turbo_sink_frames, 5000u);
    // A flush request empties the SPU ring and asks the next pull pump to re-baseline.
    run_samples(100);
    audio_output_set_cycle_resync(1);
    sdl_audio_pump(false);
    EXPECT_EQ(audio_output().cycle_resync, 0);
    EXPECT_EQ(audio_output().unmute_resync, 1);
    EXPECT_EQ(spu_output_available(), 0u);
}

TEST_F(AudioOut, PathChoiceAndSyncTarget) {
    struct Case {
        const char* v;
        bool legacy;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"01", false}, {"1", true}, {"yes", true}};
    for (auto& c : cases) {
        audio_reset();
        if (c.v) setenv("AMBERTIDE_AUDIO_LEGACY", c.v, 1);
        else unsetenv("AMBERTIDE_AUDIO_LEGACY");
        EXPECT_EQ(audio_legacy_mode(), c.legacy) << (c.v ? c.v : "(unset)");
        setenv("AMBERTIDE_AUDIO_LEGACY", c.legacy ? "0" : "1", 1);  // cached for the process
        EXPECT_EQ(audio_legacy_mode(), c.legacy);
    }
    EXPECT_EQ(psx_audio_sync_target(180), 180);
    psx_audio_sync_set_enabled(5);
    EXPECT_EQ(psx_audio_sync_enabled(), 1);
    EXPECT_EQ(psx_audio_sync_target(180), 80);
    double fill = -1;
    int push = -1, rate = 0;
    EXPECT_EQ(psx_audio_out_stats(&fill, nullptr, nullptr, nullptr, nullptr, &push, &rate), 0);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(fill, 0.0);
}

TEST_F(AudioOut, FmvSkipMutesForEightMoreFramesThenFadesIn) {
    audio_frame_update(0, 1, 0);
    EXPECT_EQ(audio_output().gate, 1);
    EXPECT_EQ(spu_output_suppressed(), 1);
    for (int i = 0; i < 8; i++) {
        audio_frame_update(0, 0, 0);
        EXPECT_EQ(audio_output().gate, 1) << i;
    }
    audio_frame_update(0, 0, 0);
    EXPECT_EQ(audio_output().gate, 0);
    EXPECT_EQ(audio_output().fadein_left, 1764);
    // Turbo with the sink enabled discards; the first normal frame fades back in.
    audio_output_set_turbo_sink_enabled(1);
    audio_output_set_fadein_left(0);
    audio_frame_update(1, 0, 0);
    EXPECT_EQ(audio_output().gate, 2);
    EXPECT_EQ(audio_output().turbo_sink_active, 1);
    audio_frame_update(0, 0, 0);
    EXPECT_EQ(audio_output().gate, 0);
    EXPECT_EQ(audio_output().fadein_left, 1764);
    audio_output_set_turbo_sink_enabled(0);
}

// The SPU plays a 441 Hz tone; the pump moves it into the ring, SDL's disk driver pulls it
// through the device callback and writes the device's PCM into a FIFO the test reads. Each read
// waits for the driver's thread to write its next period, so however slowly that thread is
// scheduled the test sees the same bytes; the poll bound only trips if the thread has stopped.
TEST_F(AudioOut, SpuToneThroughPumpReachesDiskDriverFile) {
    char tmpl[] = "/tmp/input_audio_XXXXXX";
    fs::path dir = mkdtemp(tmpl);
    fs::path file = dir / "out.fifo";
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0) << strerror(errno);
    // A reader is present before the driver opens the file, so its open does not block.
    int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << strerror(errno);
    // Closing the reader first makes a driver blocked on a full FIFO fail its write (not die of
    // SIGPIPE), so the device can be closed on every path out of the test.
    void (*old_sigpipe)(int) = signal(SIGPIPE, SIG_IGN);
    struct Finish {
        int& fd;
        fs::path dir;
        void (*old_sigpipe)(int);
        ~Finish() {
            if (fd >= 0) close(fd);
            audio_session_stop();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            signal(SIGPIPE, old_sigpipe);
            unsetenv("SDL_AUDIODRIVER");
            unsetenv("SDL_DISKAUDIOFILE");
            unsetenv("SDL_DISKAUDIODELAY");
            fs::remove_all(dir);
        }
    } finish{fd, dir, old_sigpipe};
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    unsetenv("AMBERTIDE_AUDIO_LEGACY");
    audio_session_start(false, 100.0);
    ASSERT_NE(audio_output().device, 0u) << SDL_GetError();
    ASSERT_TRUE(audio_output().drc_ready);
    ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK), 0);
    {
        // The driver's thread stays out of the ring while the frames go in (the lock is
        // recursive, so the pump's own lock nests).
        DeviceLock lock;
        start_tone();
        for (int i = 0; i < 15; i++) {  // 15 frames of 735 samples = 250 ms
            run_samples(735);
            sdl_audio_pump(false);
        }
        RabStats st;
        rab_get_stats(&g_audio_output.drc, &st);
        EXPECT_EQ(st.pushed_frames, 11025u);
    }

    // Read until the first sound and the analysis window past it are in. Before the lock the
    // driver may have written silent periods; the pushed tone lasts 11,025 frames, more than
    // the 500 skipped and the 8,192 analysed.
    std::vector<char> bytes;
    size_t first = SIZE_MAX;
    const size_t skip = 2 * 500, window_len = 2 * 8192;  // past the 3 ms ramp and the attack
    while (first == SIZE_MAX || bytes.size() / 2 < first + skip + window_len) {
        pollfd p = {fd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 30000), 1) << "the driver wrote nothing for 30 s";
        char buf[8192];
        const ssize_t n = read(fd, buf, sizeof buf);
        ASSERT_GT(n, 0) << "the driver closed the file";
        const size_t before = bytes.size() / 2;
        bytes.insert(bytes.end(), buf, buf + n);
        for (size_t i = before; first == SIZE_MAX && i < bytes.size() / 2; i++) {
            int16_t v;
            memcpy(&v, bytes.data() + 2 * i, 2);
            if (v != 0) first = i;
        }
    }
    std::vector<int16_t> window(window_len);
    memcpy(window.data(), bytes.data() + 2 * (first + skip), window_len * 2);
    auto rep = input_test::analyse_tone(input_test::left_channel(window), 44100.0);
    EXPECT_NEAR(rep.frequency_hz, 441.0, 441.0 * 0.01);
    EXPECT_NEAR(rep.rms, 14000.0 / std::sqrt(2.0), 700.0);
}

// Fade-in over pumps of 735 frames: the gain runs 0..735/1764, 735..1470/1764, then reaches 1.0
// after the remaining 294 frames; each sample truncated toward zero. Compared against the same
// tone rendered without the pump.
TEST_F(AudioOut, FadeInSpansPumps) {
    std::vector<int16_t> raw;
    start_tone();
    for (int i = 0; i < 4; i++) {
        run_samples(735);
        auto part = drain();
        raw.insert(raw.end(), part.begin(), part.end());
    }
    audio_reset();
    reset();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    audio_session_start(false, 500.0);
    ASSERT_NE(audio_output().device, 0u) << SDL_GetError();
    {
        DeviceLock lock;
        spu_output_flush();
        start_tone();
        audio_output_set_fadein_left(1764);
        for (int i = 0; i < 4; i++) {
            run_samples(735);
            sdl_audio_pump(false);
        }
        EXPECT_EQ(audio_output().fadein_left, 0);
        ASSERT_EQ(g_audio_output.drc.write_pos, 2940u);
        for (int i = 0; i < 2940; i++) {
            double g = i < 1764 ? (double)i / 1764 : 1.0;
            int want = (int)(raw[2 * i] * g);
            int got = (int)std::lround(g_audio_output.drc.ring[2 * i] * 32768.0);
            ASSERT_NEAR(got, want, 1) << i;
        }
    }
    audio_session_stop();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    unsetenv("SDL_AUDIODRIVER");
}

uint64_t g_now = 0;
uint64_t ms_frequency() { return 1000; }
uint64_t scripted_now() { return g_now; }

// The catch-up sink engages only after the device starved while the frame ran a period or more
// behind the pacer, and then drops sound only while the ring holds the target fill or more.
TEST_F(AudioOut, CatchUpSinkAfterUnderrunWhileLate) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    audio_session_start(false, 100.0);
    ASSERT_NE(audio_output().device, 0u) << SDL_GetError();
    ASSERT_TRUE(audio_output().drc_ready);
    auto lock = std::make_unique<DeviceLock>();  // the device pulls nothing while we look
    psx_audio_sync_set_enabled(1);
    audio_set_catchup_clock(ms_frequency, scripted_now);
    const double period_before = frame_pacing().frame_period_ms;
    const uint64_t pacer_before = frame_pacing().frame_pacer;
    frame_pacing_set_frame_period_ms(16.0);
    frame_pacing_set_frame_pacer(1000);
    std::vector<int16_t> silence(2 * 5000, 0);
    rab_push(&g_audio_output.drc, silence.data(), 5000);  // 113 ms, above the 100 ms target
    struct Step {
        uint64_t now;
        uint64_t underrun_add;
        double fill_frames;  // < 0: leave the ring as it is
        int sink, active;
        const char* what;
    } steps[] = {
        {1000, 0, -1, 0, 0, "on time"},
        {1000, 50, -1, 0, 0, "starved, on time"},
        {1015, 50, -1, 0, 0, "starved, less than a period late"},
        {1032, 50, -1, 1, 1, "starved, two periods late"},
        {1040, 0, -1, 1, 1, "still late"},
        {1040, 0, 4000, 0, 1, "late, fill below the target"},
        {1040, 0, 4500, 1, 1, "late, fill at the target again"},
        {999, 0, -1, 0, 0, "back before the deadline"},
    };
    for (const Step& st : steps) {
        g_now = st.now;
        g_audio_output.drc.underrun_frames += st.underrun_add;
        if (st.fill_frames >= 0) g_audio_output.drc.read_pos = (double)g_audio_output.drc.write_pos - st.fill_frames;
        EXPECT_EQ(audio_catchup_sink_step(0), st.sink) << st.what;
        EXPECT_EQ(audio_catchup_sink_active(), st.active) << st.what;
    }
    // Through the frame's update: an engaged catch-up sinks this frame's sound.
    g_now = 1100;
    g_audio_output.drc.underrun_frames += 10;
    audio_frame_update(0, 0, 0);
    EXPECT_EQ(audio_output().gate, 2);
    EXPECT_EQ(audio_output().turbo_sink_active, 1);
    // With audio-synchronised pacing off it never engages.
    psx_audio_sync_set_enabled(0);
    g_audio_output.drc.underrun_frames += 10;
    g_now = 2000;
    EXPECT_EQ(audio_catchup_sink_step(0), 0);
    EXPECT_EQ(audio_catchup_sink_active(), 0);
    frame_pacing_set_frame_period_ms(period_before);
    frame_pacing_set_frame_pacer(pacer_before);
    audio_set_catchup_clock(nullptr, nullptr);
    lock.reset();
    audio_session_stop();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
