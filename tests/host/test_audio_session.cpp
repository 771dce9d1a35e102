// The game session's host audio: set-up with and without a device (headless, an audio system
// that does not start, a device that does not open), the target fill taken from the player's
// buffer setting, and tear-down that leaves nothing the device callback could still read.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/psx_video_timing.h"
#include "host/audio/audio_output_internal.h"
#include "host/osd/host_osd.h"
#include "host/frame/host_pause.h"
#include "host/startup/player_settings_host.h"
#include "host/startup/startup_devices.h"
#include "host/video/video_startup.h"
#include "spu/spu.h"
#include "tests/support/spu_harness.h"
#include "config/runtime_paths.h"

using namespace spu_test;

namespace {

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

class AudioSession : public ::testing::Test {
protected:
    void SetUp() override {
        audio_reset();
        reset();
        host_volume_set(100);
        for (const char* v : kEnv) unsetenv(v);
    }
    void TearDown() override {
        audio_reset();
        psx_set_midframe_audio_pump(nullptr);
        spu_set_output_gate(nullptr);
        for (const char* v : kEnv) unsetenv(v);
        startup_device_ops_reset();
    }
    static constexpr const char* kEnv[] = {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "AMBERTIDE_AUDIO_LEGACY"};

    // After a start without a device the session still drains the SPU (its output ring never
    // fills) and the output gate mutes it when the frame asks.
    void expect_silent_session_drains_the_spu() {
        start_tone();
        run_samples(3000);
        ASSERT_EQ(spu_output_available(), 3000u);
        sdl_audio_pump_midframe();  // the pump the session installed for the guest clock
        EXPECT_EQ(spu_output_available(), 0u);
        g_audio_output.gate = 1;
        run_samples(1000);
        EXPECT_EQ(spu_output_available(), 0u) << "the output gate is not installed";
        g_audio_output.gate = 0;
        double fill = -1;
        EXPECT_EQ(psx_audio_out_stats(&fill, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(fill, 0.0);
    }
};

TEST_F(AudioSession, HeadlessOpensNoDeviceAndStillDrainsTheSpu) {
    // A driver that would open at once: a headless start must not even try it.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    testing::internal::CaptureStderr();
    audio_session_start(true, 180.0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(audio_output().device, 0u);
    EXPECT_FALSE(audio_output().drc_ready);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_EQ(err.find("no sound"), std::string::npos) << "a headless run wants no sound: " << err;
    expect_silent_session_drains_the_spu();
}

// Each way the device can be missing: the session runs silently and says so once.
TEST_F(AudioSession, MissingDeviceRunsSilentlyWithOneLine) {
    struct Case {
        const char* what;
        const char* driver;
        const char* disk_file;
        const char* says;
    } cases[] = {
        {"no such audio driver", "no_such_driver", nullptr, "the audio system could not start"},
        {"the device cannot open its output", "disk", "/nonexistent-folder/out.raw",
         "no audio device could be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        audio_reset();
        reset();
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        if (c.disk_file) setenv("SDL_DISKAUDIOFILE", c.disk_file, 1);
        testing::internal::CaptureStderr();
        audio_session_start(false, 180.0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(audio_output().device, 0u);
        EXPECT_FALSE(audio_output().drc_ready);
        EXPECT_EQ(count_of(err, "ambertide: no sound: "), 1) << err;
        EXPECT_EQ(count_of(err, "\n"), 1) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_NE(err.find("the game runs silently"), std::string::npos) << err;
        expect_silent_session_drains_the_spu();
        audio_session_stop();
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the audio system is left started";
    }
}

// A device in each mode; after the stop the callback finds nothing to read (a stop that freed
// the ring but left it marked ready would have it read freed memory), and a second session
// opens again.
TEST_F(AudioSession, StartAndStopInEachMode) {
    struct Case {
        const char* legacy;
        bool ring;
    } cases[] = {{nullptr, true}, {"1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legacy ? "push mode" : "pull mode");
        audio_reset();  // forgets the cached mode
        if (c.legacy) setenv("AMBERTIDE_AUDIO_LEGACY", c.legacy, 1);
        else unsetenv("AMBERTIDE_AUDIO_LEGACY");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        for (int round = 0; round < 2; round++) {
            audio_session_start(false, 120.0);
            ASSERT_NE(audio_output().device, 0u) << SDL_GetError();
            EXPECT_EQ(audio_output().drc_ready, c.ring);
            EXPECT_EQ(audio_output().host_rate, 44100);
            EXPECT_EQ(SDL_GetAudioDeviceStatus(audio_output().device), SDL_AUDIO_PLAYING);
            if (c.ring) {
                EXPECT_EQ(audio_output().drc.cfg.target_fill_ms, 120.0);
                EXPECT_EQ(audio_output().drc.cfg.out_rate, 44100.0);
            }
            const uint32_t dev = audio_output().device;
            audio_session_stop();
            EXPECT_EQ(audio_output().device, 0u);
            EXPECT_EQ(SDL_GetAudioDeviceStatus(dev), SDL_AUDIO_STOPPED) << "the device is still open";
            EXPECT_FALSE(audio_output().drc_ready);
            EXPECT_EQ(audio_output().drc.ring, nullptr);
            EXPECT_EQ(audio_output().drc.filter, nullptr);
            std::vector<uint8_t> buf(4096, 0x55);
            sdl_drc_callback(nullptr, buf.data(), (int)buf.size());
            EXPECT_EQ(buf, std::vector<uint8_t>(4096, 0)) << "a late pull must hand out silence";
            audio_session_stop();  // twice is harmless
            EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
        }
    }
}

// Sound the SPU made before a pause is never played after it: on the way out the pause loop asks
// the next pump to flush the SPU's output, forgets any fade-in in progress and lets the device
// play again.
TEST_F(AudioSession, PauseLoopFlushesTheSpuOnResume) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    audio_session_start(false, 100.0);
    ASSERT_NE(audio_output().device, 0u) << SDL_GetError();
    ASSERT_TRUE(audio_output().drc_ready);
    const int headless_before = runtime_paths_headless();
    runtime_paths_set_headless(1);  // no window events to drain
    start_tone();
    run_samples(2000);
    audio_output_set_fadein_left(700);
    const uint64_t written = audio_output().drc.write_pos;
    ASSERT_EQ(psx_host_pause_push("host"), 1);
    host_pause_loop(2);  // two passes with the pause still held, then the way out
    psx_host_pause_pop();
    runtime_paths_set_headless(headless_before);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(audio_output().device), SDL_AUDIO_PLAYING);
    EXPECT_EQ(audio_output().fadein_left, 0);
    EXPECT_EQ(audio_output().cycle_resync, 1);
    sdl_audio_pump(false);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(audio_output().drc.write_pos, written) << "sound from before the pause went to the device";
    EXPECT_EQ(audio_output().cycle_resync, 0);
    // Sound made after the pause plays as usual.
    run_samples(735);
    sdl_audio_pump(false);
    EXPECT_EQ(audio_output().drc.write_pos, written + 735);
    host_pause_reset();
}

std::vector<std::string> g_audio_starts;

// Session set-up hands the audio start the player's buffer as the target fill, with
// audio-synchronised pacing switched off, and tells it whether the run is headless.
TEST_F(AudioSession, StartUpTakesThePlayersBuffer) {
    StartupDeviceOps ops = *startup_device_ops_get();
    ops.audio_session_start = [](bool headless, double target) {
        g_audio_starts.push_back(std::to_string(headless) + ":" + std::to_string((int)target));
    };
    startup_device_ops_set(ops);
    struct Case {
        int buffer_ms;
        int headless;
        bool sync_before;
        const char* want;
    } cases[] = {{180, 0, false, "0:180"}, {250, 1, false, "1:250"}, {30, 0, true, "0:30"}};
    const int buffer_before = startup_player_startup_settings().audio_buffer_ms, headless_before = runtime_paths_headless();
    for (const Case& c : cases) {
        g_audio_starts.clear();
        startup_player_startup_settings_set_audio_buffer_ms(c.buffer_ms);
        runtime_paths_set_headless(c.headless);
        psx_audio_sync_set_enabled(c.sync_before ? 1 : 0);
        startup_host_audio();
        EXPECT_EQ(g_audio_starts, std::vector<std::string>{c.want});
        EXPECT_EQ(psx_audio_sync_enabled(), 0);
    }
    startup_player_startup_settings_set_audio_buffer_ms(buffer_before);
    runtime_paths_set_headless(headless_before);
}

}  // namespace
