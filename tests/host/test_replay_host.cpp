// The replay host's hold on compiled code: a replay's start takes one hold (never two), an idle
// session releases it, and PSX_REPLAY_NO_OVERLAY_PIN=1 read at the session start takes none.
#include <gtest/gtest.h>

#include <cstdlib>

#include "exec/overlay_loader.h"
#include "host/replay/replay_host.h"

namespace {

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

}  // namespace
