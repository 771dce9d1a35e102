// The replay host's hold on compiled code: a replay's start takes one hold (never two), an idle
// session releases it, and PSX_REPLAY_NO_OVERLAY_PIN=1 read at the session start takes none.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "exec/overlay_loader.h"
#include "host/osd/host_osd.h"
#include "host/replay/replay_host.h"
#include "state/disc_digest_cache.h"
#include "state/input_route_session.h"
#include "state/replay_session.h"
#include "state/route_relocation.h"
#include "tests/support/test_paths.h"

namespace {

using namespace psx;

int replay_holds() {
    OverlayTierWitness w{};
    overlay_loader_tier_witness(&w);
    return w.holders[0];
}

TEST(ReplayHost, CompiledCodeStaysOffWhileAReplayRunsUnlessSwitchedOff) {
    for (const bool switched_off : {false, true}) {
        SCOPED_TRACE(switched_off ? "PSX_REPLAY_NO_OVERLAY_PIN=1" : "unset");
        if (switched_off) setenv("PSX_REPLAY_NO_OVERLAY_PIN", "1", 1);
        else unsetenv("PSX_REPLAY_NO_OVERLAY_PIN");
        replay_host_start(nullptr, "", "", "");
        ASSERT_EQ(replay_holds(), 0);
        replay_host_power_on_begin();
        replay_host_power_on_begin();
        EXPECT_EQ(replay_holds(), switched_off ? 0 : 1);
        replay_overlay_unpin_if_idle();  // no replay records or plays
        EXPECT_EQ(replay_holds(), 0);
    }
    unsetenv("PSX_REPLAY_NO_OVERLAY_PIN");
    replay_host_prefetch_stop();
}

// The frame boundary shows the REC indicator while a recording waits for its anchor or runs,
// lit in the first half of each second of the blink clock and hidden otherwise; idle, never.
uint64_t s_rec_ms = 0;

TEST(ReplayHost, RecIndicatorBlinksWhileARecordingWaitsOrRuns) {
    static const ReplayHost kHost = [] {
        ReplayHost h{};
        h.can_record = [](std::string*) { return 1; };
        h.identity = [](ReplayIdentity*, std::string*) { return 1; };
        h.request_anchor = [] { return 1; };
        h.take_anchor = [](uint8_t**, size_t*) { return 0; };  // the anchor stays pending
        return h;
    }();
    replay_session_set_host(&kHost);
    replay_host_set_rec_clock([] { return s_rec_ms; });
    host_osd_reset();
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    s_rec_ms = 100;
    replay_frame_boundary();
    EXPECT_EQ(host_osd_rec_image(&px, &w, &h), 0) << "idle";
    const std::string path =
        (std::filesystem::temp_directory_path() / ("rec_blink_" + std::to_string(getpid()) + ".psxrpl")).string();
    ASSERT_EQ(replay_session_record_to(path.c_str()), 1);
    ASSERT_EQ(replay_session_state(), 1);
    const struct {
        uint64_t ms;
        int lit;
    } cases[] = {{100, 1}, {600, 0}, {1250, 1}, {1999, 0}, {2000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        s_rec_ms = c.ms;
        replay_frame_boundary();
        EXPECT_EQ(host_osd_rec_image(&px, &w, &h), c.lit);
    }
    replay_session_shutdown();
    s_rec_ms = 100;
    replay_frame_boundary();
    EXPECT_EQ(host_osd_rec_image(&px, &w, &h), 0) << "the recording ended";
    replay_host_set_rec_clock(nullptr);
    replay_session_set_host(nullptr);
    host_osd_reset();
}

// A resumed run names its relocated discs by digest: a cue sheet whose tracks read by the digest
// of its tracks, which the relocation loader then matches; a single image file, a cue sheet whose
// track is missing and no file at all by no digest, so they never match.
TEST(ReplayHost, DiscDigestCallbackNamesACueSheetByItsTracks) {
    psx_test::TempDir tmp;
    std::ofstream(tmp / "game.bin", std::ios::binary) << std::string(2352 * 4, '\x5A');
    std::ofstream(tmp / "game.cue") << "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    std::ofstream(tmp / "lost.cue") << "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    int kind = 0;
    uint8_t d[32];
    ASSERT_TRUE(input_route_session_asset_digest((tmp / "game.cue").c_str(), &kind, d));
    ASSERT_EQ(kind, 1);
    const std::string cue = disc_digest_callback(tmp / "game.cue");
    EXPECT_EQ(cue, sha256_hex(d));
    EXPECT_EQ(cue.find_first_not_of("0123456789abcdef"), std::string::npos) << cue;
    EXPECT_EQ(cue.size(), 64u);
    for (const char* other : {"game.bin", "lost.cue", "none.cue"}) EXPECT_EQ(disc_digest_callback(tmp / other), "") << other;

    const std::string config(64, 'c'), route(64, 'a');
    const std::string head = "PSX-ROSTER-RELOCATION-1\n" + config + "\n" + route + "\n1\n";
    std::ofstream(tmp / "relocation.txt", std::ios::binary)
        << head << "1\t" << cue << "\tdiscs/old.cue\t" << (tmp / "game.cue").string() << "\n";
    std::vector<std::filesystem::path> moved;
    EXPECT_TRUE(tas_disc_relocation_load(tmp / "relocation.txt", config, route, {"discs/old.cue"}, tmp / "game.cue",
                                         disc_digest_callback, &moved));
    EXPECT_EQ(moved, std::vector<std::filesystem::path>{tmp / "game.cue"});
}

}  // namespace
