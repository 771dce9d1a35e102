// Stereo shed policy: streaks, probes and hysteresis, driven frame by frame.
#include "enhance/stereo_shed_policy.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(StereoShed, ShedsUpToTheStreakThenProbes) {
    StereoShedPolicy p;
    stereo_shed_policy_init(&p);  // budget 0: any positive average is over it
    // The pair costs 5 ms and is stamped at 0 ms, which lifts the average above the zero budget
    // and lets a streak open.
    stereo_shed_policy_note_pair(&p, 5, 0, 1);
    // Times 0 to 7 stay far below the default 250 ms probe interval, so the default streak cap of
    // 8 is what forces the probe.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(stereo_shed_policy_should_shed(&p, i), 1) << i;
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 8), 0);  // the probe
    EXPECT_EQ(p.probe_pending, 1);
    EXPECT_EQ(p.total_sheds, 8u);
    // A probe within budget ends the streak whatever the average was.
    stereo_shed_policy_set_budget(&p, 16);
    // An average of 40 against a budget of 16 would keep the streak going; only the 12 ms pair can
    // end it.
    p.avg_ms = 40;
    stereo_shed_policy_note_pair(&p, 12, 9, 1);
    EXPECT_EQ(p.streak_active, 0);
    // The last pair was stamped at 9, so at 20 its age is 11.
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 20), 11u);
    EXPECT_EQ(stereo_shed_policy_should_shed(nullptr, 0), 0);
}

TEST(StereoShed, HysteresisHoldsAStreakNearTheBudget) {
    struct Case {
        double avg;
        int sheds;
    } cases[] = {{15, 1}, {14, 0}};  // budget 16 x 0.9 = 14.4
    for (const Case& c : cases) {
        StereoShedPolicy p;
        stereo_shed_policy_init(&p);
        stereo_shed_policy_set_budget(&p, 16);
        p.avg_ms = 20;
        ASSERT_EQ(stereo_shed_policy_should_shed(&p, 0), 1);
        // Both averages are under 16, so neither could open a streak; 15 still sheds because the
        // open one lasts down to 14.4.
        p.avg_ms = c.avg;
        EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1), c.sheds) << c.avg;
        EXPECT_EQ(p.streak_active, c.sheds);
    }
}

TEST(StereoShed, EnvironmentIsClamped) {
    struct Case {
        const char* name;
        const char* value;
        unsigned streak;
        double probe, hysteresis;
    } cases[] = {
        {"PSX_STEREO_SHED_MAX_STREAK", "0", 1, 250, 0.9},
        {"PSX_STEREO_SHED_MAX_STREAK", "1000", 240, 250, 0.9},
        {"PSX_STEREO_SHED_PROBE_MS", "nan", 8, 10, 0.9},
        {"PSX_STEREO_SHED_PROBE_MS", "9000", 8, 5000, 0.9},
        {"PSX_STEREO_SHED_HYSTERESIS", "0.1", 8, 250, 0.5},
    };
    // Each row sets one variable, so the other two fields must keep their defaults of 8, 250 and
    // 0.9. Unparsable "nan" ends at 10, not at the default.
    for (const Case& c : cases) {
        ::setenv(c.name, c.value, 1);
        StereoShedPolicy p;
        stereo_shed_policy_init(&p);
        stereo_shed_policy_configure_from_env(&p);
        ::unsetenv(c.name);
        EXPECT_EQ(p.max_streak, c.streak) << c.name << "=" << c.value;
        EXPECT_DOUBLE_EQ(p.probe_ms, c.probe) << c.name << "=" << c.value;
        EXPECT_DOUBLE_EQ(p.hysteresis, c.hysteresis) << c.name << "=" << c.value;
    }
    ::setenv("PSX_STEREO_SHED", "0", 1);
    StereoShedPolicy p;
    stereo_shed_policy_init(&p);
    stereo_shed_policy_configure_from_env(&p);
    ::unsetenv("PSX_STEREO_SHED");
    EXPECT_EQ(p.enabled, 0);
}
