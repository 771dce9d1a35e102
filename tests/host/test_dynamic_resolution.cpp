// The dynamic-resolution controllers under simulated frame costs: a frame whose cost has a fixed
// part and a part that grows with the picture's area (level squared). The frame-time controller
// must step down when frames run late, back up when there is room, and then settle on one level
// without stepping to and fro; the rules for undoing steps, blocking them and forcing a level
// hold; the render-thread controller steps on its own inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/video/dynamic_resolution.h"
#include "host/video/dynamic_resolution_host.h"
#include "tests/diag/json_check.h"

namespace {

constexpr double kTarget = 1.0 / 60.0;

// Busy time of one frame at `level` as a share of the frame period: fixed + area x level^2 / 36.
struct Cost {
    double fixed, area;
    double load(int level) const { return fixed + area * level * level / 36.0; }
};

struct FtSim {
    DynresState s;
    double now = 100.0;
    std::vector<std::pair<double, int>> steps;  // (time, new level)
    FtSim(int floor, int ceiling, int start) { dynres_init(&s, nullptr, floor, ceiling, start); }
    void run(const Cost& c, double seconds) {
        const double end = now + seconds;
        while (now < end) {
            const double busy = kTarget * c.load(s.level);
            const double wall = std::max(kTarget, busy);
            now += wall;
            const int before = s.level;
            DynresInput in{kTarget, wall, busy, 0};
            dynres_sample(&s, now, &in);
            if (s.level != before) steps.push_back({now, s.level});
        }
    }
    int changes_since(double t) const {
        int n = 0;
        for (auto& st : steps) n += st.first >= t;
        return n;
    }
};

TEST(DynresController, LowersUnderSlowFramesRaisesWhenFastAndSettles) {
    FtSim sim(1, 6, 6);
    // Slow: level 6 costs 1.5 frame periods. The controller must come down in one step to a
    // level within the down target, chosen with its first guess of the area share (0.6).
    const Cost slow{0.3, 1.2};
    sim.run(slow, 20);
    EXPECT_LT(sim.s.level, 6);
    EXPECT_LE(slow.load(sim.s.level), 0.8) << sim.s.level;
    EXPECT_EQ(sim.s.downs, 1u);
    EXPECT_GT(sim.s.share, 0.6) << "the step taught a larger share (the true one is 0.8)";
    // Fast: level 6 costs 0.5. It climbs back to the ceiling.
    sim.run({0.2, 0.3}, 60);
    EXPECT_EQ(sim.s.level, 6) << sim.s.reason;
    EXPECT_GE(sim.s.ups, 3u);
    // In between: level 6 costs 1.05, 5 costs 0.82, 4 costs 0.63. It leaves 6 and then stays
    // put: neither 4 nor 5 is over budget, and from 4 the next level up would not leave room.
    const double settle_from = sim.now + 20;
    sim.run({0.3, 0.75}, 140);
    EXPECT_TRUE(sim.s.level == 4 || sim.s.level == 5) << sim.s.level;
    EXPECT_EQ(sim.changes_since(settle_from), 0) << "the level kept moving after it settled";
    // To and fro: over the whole run no more steps than the three phases need.
    EXPECT_LE(sim.steps.size(), 8u);
}

// A window of 0.5 s with load 0.95 and two late frames at level 6 with share 0.6: level 5
// predicts 0.95 x (25/36 x 0.6 + 0.4) = 0.776, at most 0.8, so it steps to 5.
TEST(DynresController, StepsToTheHighestLevelThatFitsTheDownTarget) {
    DynresState s;
    dynres_init(&s, nullptr, 1, 6, 6);
    EXPECT_NEAR(dynres_predict(&s, 0.95, 6, 5), 0.776, 0.001);
    double now = 10;
    for (int i = 0; i < 30; ++i) {
        const double wall = i < 2 ? 1.2 * kTarget : kTarget;
        now += wall;
        DynresInput in{kTarget, wall, 0.95 * kTarget, 0};
        dynres_sample(&s, now, &in);
    }
    EXPECT_EQ(s.level, 5);
    EXPECT_STREQ(s.reason, "busy with late frames");
}

// A cost that does not depend on the level: every down step fails, is undone a second later, and
// blocks further down steps for 30, 60, 120 ... seconds.
TEST(DynresController, UndoesStepsThatDoNotHelpAndBlocksDownStepsLonger) {
    FtSim sim(1, 6, 6);
    std::vector<double> blocks;
    double last_undo = DYNRES_NEVER;
    const double end = sim.now + 250;
    while (sim.now < end) {
        const double busy = 1.2 * kTarget;
        sim.now += busy;
        DynresInput in{kTarget, busy, busy, 0};
        dynres_sample(&sim.s, sim.now, &in);
        if (sim.s.last_undo != last_undo) {
            last_undo = sim.s.last_undo;
            blocks.push_back(sim.s.downs_blocked_until - last_undo);
        }
    }
    ASSERT_GE(blocks.size(), 3u);
    EXPECT_DOUBLE_EQ(blocks[0], 30.0);
    EXPECT_DOUBLE_EQ(blocks[1], 60.0);
    EXPECT_DOUBLE_EQ(blocks[2], 120.0);
    EXPECT_EQ(sim.s.undos, sim.s.downs) << "every down step was taken back";
    EXPECT_EQ(sim.s.level, 6);
}

TEST(DynresController, ForcedLevelIgnoresSamplesUntilReleased) {
    FtSim sim(2, 6, 6);
    EXPECT_EQ(dynres_force(&sim.s, 9), 6) << "limited to the ceiling";
    EXPECT_EQ(dynres_force(&sim.s, 1), 2) << "limited to the floor";
    sim.run({0.3, 1.2}, 10);
    EXPECT_EQ(sim.s.level, 2);
    EXPECT_EQ(sim.s.windows, 0u);
    EXPECT_EQ(dynres_force(&sim.s, 0), 2) << "releasing keeps the level";
    EXPECT_STREQ(sim.s.reason, "force released");
    // A hold drops the window in progress and keeps windows from completing.
    sim.run({0.3, 0.3}, 0.2);
    dynres_hold(&sim.s, sim.now, 2.0);
    const uint64_t w = sim.s.windows;
    sim.run({0.3, 0.3}, 1.9);
    EXPECT_EQ(sim.s.windows, w);
    EXPECT_GT(sim.s.held_windows, 0u);
    EXPECT_DOUBLE_EQ(dynres_up_blocked_s(&sim.s, 40, sim.now), 0.0);
}

TEST(DynresController, InitLimitsItsRange) {
    struct Case {
        int floor, ceiling, start, want_floor, want_ceiling, want_level;
    } cases[] = {{0, 8, 3, 1, 8, 3}, {5, 40, 1, 5, 32, 5}, {9, 4, 9, 4, 4, 4}, {-3, 0, 2, 1, 1, 1}};
    for (const Case& c : cases) {
        DynresState s;
        EXPECT_STREQ(dynres_init(&s, nullptr, c.floor, c.ceiling, c.start), "start");
        EXPECT_EQ(s.floor, c.want_floor);
        EXPECT_EQ(s.ceiling, c.want_ceiling);
        EXPECT_EQ(s.level, c.want_level);
        DynrtState r;
        dynrt_init(&r, nullptr, c.floor, c.ceiling, c.start);
        EXPECT_EQ(r.floor, c.want_floor);
        EXPECT_EQ(r.level, c.want_level);
    }
}

// The presenter's time the busy time leaves out (late factor 1.1 of 1/60 s: late above 18.3 ms):
// idle and every swap always (the frame's own and, with several swaps, the others' share), the
// interpolated presents' time unless the frame was late with no swap wait.
TEST(DynresController, PresenterWaitLeavesOutWhatWasNoWorkOfTheFrame) {
    DynresParams p;
    dynres_default_params(&p);
    struct Case {
        const char* name;
        double wall_ms, idle_ms, present_ms, swap_ms;
        uint64_t swaps;
        double own_swap_ms, extra_ms, total_ms;
    } cases[] = {
        {"on time, one swap", 16.7, 2, 3, 4, 1, 4, 0, 9},
        {"on time, three swaps: two extra shares", 16.7, 2, 3, 6, 3, 2, 4, 11},
        {"late with a swap wait: the presents still waited", 25, 2, 3, 4, 1, 4, 0, 9},
        {"late without a swap wait: the presents made it late", 25, 2, 3, 0, 0, 0, 0, 2},
        {"on time without a swap wait", 16.7, 2, 3, 0, 0, 0, 0, 5},
        {"nothing recorded", 30, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DynresPresenter t{c.idle_ms / 1000, c.present_ms / 1000, c.swap_ms / 1000, c.swaps};
        const DynresPresenterWait w = video_dynres_presenter_wait(&p, kTarget, c.wall_ms / 1000, &t);
        EXPECT_NEAR(w.swap_s * 1000, c.own_swap_ms, 1e-9);
        EXPECT_NEAR(w.extra_swap_s * 1000, c.extra_ms, 1e-9);
        EXPECT_NEAR(w.total_s * 1000, c.total_ms, 1e-9);
        EXPECT_NEAR(w.idle_s * 1000, c.idle_ms, 1e-9);
    }
}

struct RtSim {
    DynrtState s;
    double now = 50;
    RtSim(int floor, int ceiling, int start) { dynrt_init(&s, nullptr, floor, ceiling, start); }
    // The render thread's cost per frame scales with the area; the guest keeps its rate.
    void run(const Cost& c, double seconds, double ring_wait = 0) {
        const double end = now + seconds;
        while (now < end) {
            now += kTarget;
            DynrtInput in{kTarget, kTarget, 1, kTarget * c.load(s.level), ring_wait, 0, 0};
            dynrt_sample(&s, now, &in);
        }
    }
};

TEST(DynrtController, StepsDownOnCostRaisesOnRoomAndStopsAtTheFloor) {
    RtSim sim(1, 6, 6);
    const Cost heavy{0.2, 1.0};  // level 6 costs 1.2 of the interval
    sim.run(heavy, 10);
    EXPECT_LT(sim.s.level, 6);
    EXPECT_LE(heavy.load(sim.s.level), 0.85) << "it ends within the budget";
    const int low = sim.s.level;
    sim.run({0.1, 0.2}, 40);
    EXPECT_GT(sim.s.level, low) << sim.s.reason;

    RtSim floor(3, 6, 3);
    floor.run({0.9, 0.0}, 2);
    EXPECT_EQ(floor.s.level, 3);
    EXPECT_STREQ(floor.s.reason, "over budget at the floor");

    // A full ring steps at once even when the cost looks fine.
    RtSim queue(1, 6, 6);
    queue.run({0.2, 0.2}, 0.3, 0.2 * kTarget);
    EXPECT_EQ(queue.s.level, 5);
    EXPECT_STREQ(queue.s.reason, "queue full (render thread behind)");

    // Windows with too few measured frames decide nothing.
    RtSim thin(1, 6, 6);
    for (int i = 0; i < 60; ++i) {
        thin.now += kTarget;
        DynrtInput in{kTarget, kTarget, 0, 5 * kTarget, 0, 0, 0};
        dynrt_sample(&thin.s, thin.now, &in);
    }
    EXPECT_EQ(thin.s.level, 6);
    EXPECT_GE(thin.s.thin_windows, 3u);
}

// Frame generation makes up frames while the controller steps: each sample of a run says which
// hold the host asks for. Over budget it holds before the step (strikes stand, no step yet), the
// step itself holds as a step down, and a run within budget or bound by the guest never holds.
TEST(DynresHost, FrameGenerationIsHeldAroundStepsDownAndWhileOverBudget) {
    const struct {
        const char* name;
        Cost cost;
        bool over_budget_holds, step_holds;
    } cases[] = {
        {"over budget, stepping after two windows", {0.3, 0.6}, true, true},  // 0.9 of the interval at 6
        {"over the interval: steps on the first window", {0.2, 1.0}, false, true},
        {"within budget", {0.2, 0.3}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RtSim sim(1, 6, 6);
        int over = 0, down = 0, at_step = -2, first_kind = -1;
        for (int i = 0; i < 120 && at_step == -2; ++i) {
            sim.now += kTarget;
            const int before = sim.s.level;
            DynrtInput in{kTarget, kTarget, 1, kTarget * c.cost.load(sim.s.level), 0, 0, 0};
            dynrt_sample(&sim.s, sim.now, &in);
            const int kind = video_dynrt_hold_frame_generation(&sim.s, before);
            if (kind >= 0 && first_kind < 0) first_kind = kind;
            over += kind == 1, down += kind == 0;
            if (sim.s.level < before) at_step = kind;
        }
        EXPECT_EQ(over > 0, c.over_budget_holds) << over;
        EXPECT_EQ(down, c.step_holds ? 1 : 0);
        if (c.step_holds) {
            EXPECT_EQ(at_step, 0) << "the step itself is a step-down hold";
            EXPECT_EQ(first_kind, c.over_budget_holds ? 1 : 0);
        }
    }
}

TEST(DynrtController, DescentTargetComesFromTheArea) {
    DynrtState s;
    dynrt_init(&s, nullptr, 1, 8, 8);
    // 8 -> i with i^2 x 2.0 / 64 <= 0.78: i = 4 (0.5); i = 5 gives 0.78125.
    EXPECT_EQ(dynrt_descent_target(&s, 2.0, 8), 4);
    EXPECT_EQ(dynrt_descent_target(&s, 100.0, 8), 1) << "none fits: the floor";
}

// The floor from the floor setting: multiples, line counts and the display, against 240 lines.
TEST(DynresHost, FloorLevelFromTheSetting) {
    struct Case {
        int setting, request, display, ceiling, want;
    } cases[] = {
        {720, 0, 1080, 8, 3},      // 720 lines need 3 x 240
        {721, 0, 1080, 8, 4},      // one line more needs the next multiple
        {240, 0, 1080, 8, 1},      // no more than native
        {-103, 0, 1080, 8, 3},     // the multiple 3x
        {-132, 0, 1080, 8, 8},     // limited to the ceiling
        {-1, 0, 1440, 8, 6},       // the display's lines
        {-1, -104, 1440, 8, 4},    // "display" takes the request in force
        {-1, -2, 1080, 8, 5},      // an auto request counts as the display
        {-1, 0, 0, 8, 1},          // unknown display
        {1, 0, 1080, 8, 1},        // native
        {9000, 0, 1080, 8, 1},     // not a code: 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(video_dynres_floor_level(c.setting, c.request, c.display, 240, c.ceiling), c.want)
            << c.setting << " request " << c.request << " display " << c.display;
}

TEST(DynresHost, FrameClassificationLaterRulesWin) {
    struct Case {
        const char* what;
        DynresFrameFacts f;
        const char* reason;
        double hold;
        int excluded, short_hold;
    } cases[] = {
        {"boot", {0, 0, 0, 0, 0, 0, 0, 0}, "boot", 0, 1, 0},
        {"game entry", {1, 1, 0, 0, 0, 0, 0, 0}, "game entry", 5.0, 0, 1},
        {"ordinary", {1, 0, 0, 0, 0, 0, 0, 0}, nullptr, 0, 0, 0},
        {"fast-forward", {1, 0, 1, 0, 0, 0, 0, 0}, "fast-forward", 1.0, 1, 0},
        {"movie over fast-forward", {1, 0, 1, 1, 0, 0, 0, 0}, "FMV or no display", 1.0, 1, 0},
        {"resize keeps the exclusion", {1, 0, 1, 0, 0, 0, 1, 0}, "window resize", 1.0, 1, 0},
        {"resize alone", {1, 0, 0, 0, 0, 0, 1, 0}, "window resize", 1.0, 0, 0},
        {"pause hold", {1, 0, 0, 0, 0, 0, 0, 2.0}, "savestate load", 2.0, 0, 1},
        {"pause hold after game entry", {1, 1, 0, 0, 0, 0, 0, 2.0}, "savestate load", 5.0, 0, 0},
        {"pause hold while excluded", {1, 0, 1, 0, 0, 0, 0, 2.0}, "savestate load", 2.0, 1, 0},
    };
    for (const auto& c : cases) {
        const DynresFrameClass r = video_dynres_classify(&c.f);
        if (c.reason) EXPECT_STREQ(r.reason, c.reason) << c.what;
        else EXPECT_EQ(r.reason, nullptr) << c.what;
        EXPECT_DOUBLE_EQ(r.hold_s, c.hold) << c.what;
        EXPECT_EQ(r.excluded, c.excluded) << c.what;
        EXPECT_EQ(r.short_hold, c.short_hold) << c.what;
    }
}

TEST(DynresHost, OffWithoutALiveScaleAndTheStatusParses) {
    video_dynres_host_reset();
    dynres_setup();  // no OpenGL renderer in this process
    int enabled = -1, floor = -1;
    psx_dynres_summary(&enabled, nullptr, &floor, nullptr);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(floor, 0);
    EXPECT_EQ(psx_dynres_force(3), 0xFFFFFFFFu);
    char buf[2048];
    const int n = psx_dynres_status_json(buf, sizeof buf);
    ASSERT_GT(n, 0);
    const std::string json = "{" + std::string(buf, size_t(n)) + "}";
    EXPECT_TRUE(diag_test::JsonCheck::valid(json)) << json;
    EXPECT_NE(json.find("\"up_blocked\":{}"), std::string::npos) << "no blocked level: an empty object";
    EXPECT_NE(json.find("\"enabled\":0"), std::string::npos);
    char small[8];
    EXPECT_EQ(psx_dynres_status_json(small, sizeof small), 7);
}

}  // namespace
