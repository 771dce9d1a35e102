// The replay host's hold on compiled code: a replay's start takes one hold (never two), an idle
// session releases it, and PSX_REPLAY_NO_OVERLAY_PIN=1 read at the session start takes none.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "exec/overlay_loader.h"
#include "host/osd/host_osd.h"
#include "host/replay/replay_host.h"
#include "state/replay_session.h"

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

}  // namespace
