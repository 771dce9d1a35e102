// Replays across host set-ups, with the real product: a replay recorded in a window (OpenGL
// renderer, its own X server, an audio device) is played back headless, with no window and no audio device, and
// must end in sync with exit code 0, as a scripted check of a good recording expects.
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace psx_test;

namespace {

// Generous bounds for a loaded machine: waits for an exit, never a pace.
constexpr Millis kRun{90000};

struct Playback {
    const char* name;
    std::vector<std::string> args;  // after the demo's own
    bool window;
};

TEST(ReplayAcrossSetups, RecordedInAWindowPlaysBackInSyncElsewhere) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun rec;
    const fs::path replay = rec.dir() / "window.psxrpl";
    // Past the second state digest (every 60 frames), so more than the anchor's frame is compared.
    ASSERT_TRUE(rec.start(ProductRun::demo_args(),
                          {"PSX_REPLAY_RECORD_FILE=" + replay.string(), "PSX_REPLAY_RECORD_AT=30",
                           "PSX_REPLAY_RECORD_FRAMES=150", "PSX_REPLAY_EXIT_AT_END=1", "SDL_AUDIODRIVER=disk",
                           "SDL_DISK_AUDIO_FILE=" + (rec.dir() / "audio.raw").string()},
                          &x));
    ASSERT_EQ(rec.wait_exit(kRun), 0) << rec.log();
    ASSERT_TRUE(fs::exists(replay)) << rec.log();

    const Playback cases[] = {
        {"headless", {"--headless"}, false},
        {"in a window again", {}, true},
    };
    for (const Playback& c : cases) {
        SCOPED_TRACE(c.name);
        ProductRun play;
        const fs::path verdict = play.dir() / "verdict.json";
        std::vector<std::string> args = ProductRun::demo_args();
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_TRUE(play.start(args,
                               {"PSX_REPLAY_FILE=" + replay.string(), "PSX_REPLAY_EXIT_AT_END=1",
                                "PSX_REPLAY_VERDICT=" + verdict.string()},
                               c.window ? &x : nullptr));
        EXPECT_EQ(play.wait_exit(kRun), 0) << play.log() << "\n" << read_file(verdict);
        const std::string v = read_file(verdict);
        EXPECT_NE(v.find("\"result\": \"in_sync\""), std::string::npos) << v;
        EXPECT_NE(v.find("\"digests_checked\": 3,"), std::string::npos) << v;
        EXPECT_NE(v.find("\"differing_ram_pages\": 0,"), std::string::npos) << v;
    }
}

}  // namespace
