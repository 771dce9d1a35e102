// Both ends of a game session give the rewind history back: the orderly shutdown, and the
// teardown that keeps the process for the launcher, after which the next game must not find the
// last one's ring still configured with that game's BIOS and entry point.
#include <gtest/gtest.h>

#include "host/frame/session_teardown.h"
#include "state/rewind.h"

namespace {

TEST(SessionTeardown, EitherEndReleasesTheRewindHistory) {
    const struct {
        const char* name;
        void (*end)(void);
    } ends[] = {{"shutdown_runtime", shutdown_runtime}, {"teardown_game_session_keep_lobby", teardown_game_session_keep_lobby}};
    for (const auto& e : ends) {
        SCOPED_TRACE(e.name);
        psx_rewind_reset();
        psx_rewind_set_enabled(1);
        psx_rewind_configure(0x1234u, 0x80010000u);
        ASSERT_EQ(psx_rewind_enabled(), 1);
        e.end();
        EXPECT_EQ(psx_rewind_enabled(), 0);
        e.end();  // a second end finds nothing left
        EXPECT_EQ(psx_rewind_enabled(), 0);
    }
    psx_rewind_reset();
}

}  // namespace
